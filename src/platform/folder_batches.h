// The folders that a batch of names leads to, read in parallel before the
// names are searched, for lookups that wait on the file system (a share):
// there a folder's listing costs a few round trips and brings what the lookups
// of all its names would ask, and lookups that miss, made at once through one
// missing folder, wait for one another. The folder paths are walked breadth
// first: each batch of lookups asks what every path needs next (a stat of a
// component, a listing), once for all the paths that need the same, and the
// next batch walks on from the answers.
#pragma once

#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/dos_path.h"
#include "platform/lookup_pool.h"

// What the walk knows of the folders of one batch of names, from the lookups
// before the stats of its names as written to those after them.
struct FolderBatches {
  struct Planned {
    std::string written;  // the folder's host path as written, without a trailing "/"
    int names = 0;
    bool pattern = false;  // a pattern's search lists the folder in any case
    enum State { open, listed, unlisted, missing } state = open;
  };
  std::vector<Planned> folders;
  std::vector<int> folder_of;  // of each name, its folder's number (or -1)
  std::unordered_set<std::string> crowded;  // written paths of the folders to list
  std::unordered_map<std::string, int> stats;  // of each path stat'ed: 0 a folder, else the errno
};

// Reads into the index the folders the DOS names lead to: each folder path is
// looked up one component at a time, each component once for all the names
// under it, and a folder where the names make many lookups (or that holds a
// pattern, or lies in other case than written) is listed. Folders are read as
// the search reads them; the searches then find them in the index. For each
// name, as_written tells whether a stat of the name as written is still worth
// making: its folder was not listed and is there as written.
void read_folders_in_batches(std::span<const std::string> names, PathWalk &walk, LookupPool &pool,
                             FolderBatches &batches, std::vector<char> &as_written);
// Then, with the stats of the names as written (one a name, those with no
// path not made): the folders of the names not there as written, listed in
// parallel, where their searches would list them one after another.
void read_folders_of_misses(std::span<const StatRequest> as_written, PathWalk &walk, LookupPool &pool,
                            FolderBatches &batches);
