// The open rules of the journal's files and its track file.
#pragma once

#include <string>

// Opens a regular file (a symbolic link counts as its target); in a sticky
// folder that others may write, never a file or link that belongs to neither
// this user nor the folder's owner. The open never waits on a FIFO. -1 with
// errno on failure.
int open_regular(const std::string &path, int flags);
// The path of the file a name leads to through its links, by the same rules
// (the name itself when nothing is there); empty with errno when refused.
std::string resolve_links(const std::string &path);
// The folder that holds a path ("." for a bare name).
std::string folder_of(const std::string &path);
