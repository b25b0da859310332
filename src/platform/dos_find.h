// The first-match directory search, as the DOS file system would make it.
#pragma once

#include <cstdint>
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
