// The folders that a batch of a track file's names lead to, read in rounds
// side by side before the names are searched, for lookups that wait (a share):
// there a folder's listing costs a few round trips and brings what the lookups
// of all its names would ask, and lookups that miss, made at once through one
// missing folder, wait for one another.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/folder_index.h"
#include "platform/lookup_pool.h"

// Reads into the index, side by side, the folders the DOS names lead to: each
// folder path is looked up one component at a time, each component once for
// all the names under it, and a folder that holds many of the names (or a
// pattern, or lies in other case than written) is listed. Folders are read as
// the search reads them; the searches then find them in the index. For each
// name, as_written tells whether a stat of the name as written is still worth
// making: its folder was not listed and is there as written.
void read_folders_in_rounds(std::span<const std::string> names, FolderIndex &index, LookupPool &pool,
                            std::vector<char> &as_written);
