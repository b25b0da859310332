// DOS file names on the host: a backslash is a separator, a leading drive letter
// is dropped (the rest taken from the root when it starts with a separator),
// trailing blanks, tabs, CR and LF are dropped, and a path component that does
// not exist as written is matched in its directory without regard to ASCII case.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/folder_index.h"

// Where the last "/" of a host path stands, or npos: a scan asks this of every name.
std::size_t last_slash(std::string_view path);

// The host path for a DOS name. Wildcards are left as they stand.
std::string dos_to_host(std::string_view dos_name);

// The two steps of dos_to_host, for the directory search, which must not pay
// for a second look at a name that exists as written.
// The separators, drive letter and trailing blanks mapped; nothing looked up.
// The path is written into host, whose storage a caller may use again.
void dos_syntax_to_host(std::string_view dos_name, std::string &host);
// Replaces each component that does not exist as written by its match without
// regard to case. True with *st filled (stat, links followed) when the path
// then exists. A path that exists as written costs this one stat and reads no
// folder. The folders read on the way are kept in the index, and a folder
// already there is not read again.
bool match_host_case(std::string &host_path, struct stat *st, FolderIndex &index);
// The same for a single name: what it reads is dropped afterwards.
bool match_host_case(std::string &host_path, struct stat *st);

// The folder that a search of host_path (a name without wildcards) reads
// unless the name is there as written in it: the name's own folder, where the
// index has listed every folder above it and has not read it yet. Its path as
// the search finds it goes into folder. Nothing is read or stat'ed.
bool folder_the_search_lists(const std::string &host_path, FolderIndex &index, std::string &folder);

// The next lookup that a folder's host path (as written, no trailing "/")
// needs before the index can walk it whole, as far as the index and the
// answers of the stats made for it so far (0: a folder; else the errno) tell:
// a component is looked up as written (stat) until one is not there, then its
// folder is listed; past a component found in other case, folders are listed
// without asking; and a folder on the way whose path as written is crowded
// (a set of paths written as this walk writes them: "" the current folder) is
// listed too (list, tried first as written where the folder above is not
// listed: list_as_written). done: folder holds its path as found; missing: it
// is not there, or the search is left to find out.
enum class FolderStep { done, missing, stat, list, list_as_written };
FolderStep next_folder_step(std::string_view written, const std::unordered_set<std::string> &crowded,
                            FolderIndex &index, const std::unordered_map<std::string, int> &stats,
                            std::string &folder);
