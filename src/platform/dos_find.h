// The first-match directory search, as the DOS file system would make it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <span>
#include <string>

#include "platform/folder_index.h"

struct ffblk {
  std::int32_t ff_fsize = 0;  // size in bytes of the file found
  std::string ff_name;        // its name as on the host
};

// Searches for a DOS name (wildcards "*" and "?" in the last component). With
// attribute 0 only regular files are found (a symbolic link counts as its
// target). Of several matches the first in byte order of names is taken.
// Returns 0 and fills *ff when a file is found, -1 otherwise. A caller that
// searches many names in a row (one track file's scan) passes one index for all
// of them, so that each folder is read at most once; without one, each search
// reads afresh.
int findfirst(const char *name, ffblk *ff, int attrib, FolderIndex *index = nullptr);

// The search of findfirst in two steps, for a scan that makes its stats side by
// side. The index may hold a stat made beforehand (FolderIndex::known). When the
// search's last step would be one stat of the path found, found_after_stat is
// given with that host path in after.path: the entry's size is that of the stat
// when it shows a regular file (find_size), and nothing when it does not. A
// pattern leaves more to the caller: match_after_stat gives the host path of its
// first match by name, match_after_search a search that find_match_path makes
// (its entry then given to answer_match); when the stat shows no regular file
// there, the name is searched again by findfirst, which tries the matches after
// it. search_again: the same pattern is being searched for an earlier line;
// once that search is remembered, findfirst answers this one.
enum class FindStep { found, not_found, found_after_stat, match_after_stat, match_after_search, search_again };
FindStep findfirst_step(const char *name, ffblk *ff, FolderIndex &index, KnownStat &after);
// The size a search gives for a stat: 32 bits, as the journal's sums have;
// 0 when it is no regular file (which the search does not find).
std::int32_t find_size(const struct stat &st);

// Reads side by side, on the pool's threads, the folders that the searches of
// these DOS names in a row are to read: those that a name needs listed (it is
// not there as written) once the folders above it are, as far as the index has
// them now. Each is read as the search itself would read it, once; the searches
// then find them in the index.
void list_folders_ahead(std::span<const std::string> names, FolderIndex &index, LookupPool &pool);
