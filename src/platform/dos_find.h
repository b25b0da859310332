// The first-match directory search, as the DOS file system would make it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "platform/dos_path.h"

struct ffblk {
  std::int32_t ff_fsize = 0;  // size in bytes of the file found
  std::string ff_name;        // its name as on the host
};

// Searches for a DOS name (wildcards "*" and "?" in the last component). With
// attribute 0 only regular files are found (a symbolic link counts as its
// target). Of several matches the first in byte order of names is taken.
// Returns 0 and fills *ff when a file is found, -1 otherwise. The search reads
// through walk (never null) and its disk; a caller that searches many names in
// a row passes one walk for all of them, so that each folder is read at most once.
int findfirst(const char *name, ffblk *ff, int attrib, PathWalk *walk);

// The size a search gives for a stat: 32 bits, as the journal's sums have;
// 0 when it is no regular file (which the search does not find).
std::int32_t find_size(const struct stat &st);

// The search of findfirst in one step, for a scan that makes stats and pattern
// searches in parallel: found and not_found as findfirst finds; else what is
// left of the search is the scan's:
// - final_stat_left: the search's last step would be one stat of the path
//   found, which is now in final_stat.path: the name's size is that of the stat
//   when it shows a regular file (find_size), and nothing when it does not;
// - pattern_left: a pattern, whose search in its folder, or the stat of its
//   first match by name, or both, are in pattern (see PatternSearch). When the
//   stat then shows no regular file, findfirst searches the name again and
//   finds the matches after it; so it does when pattern has no path at all: the
//   same pattern is out for an earlier line, and once that search is answered
//   the index answers this one.
// help may bring a stat made beforehand, which answers a stat of its very path.
enum class FindStep { found, not_found, final_stat_left, pattern_left };
FindStep find_step(const char *name, ffblk *ff, PathWalk &walk, SearchHelp &help, StatRequest &final_stat,
                   PatternSearch &pattern);
