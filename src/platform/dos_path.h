// DOS file names on the host: a backslash is a separator, a leading drive letter
// is dropped (the rest taken from the root when it starts with a separator),
// trailing blanks, tabs, CR and LF are dropped, and a path component that does
// not exist as written is matched in its directory without regard to ASCII case.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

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
