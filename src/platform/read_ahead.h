// The folders that a batch of names will have listed, read in parallel before
// the names are searched, for CPU-bound lookups (a warm tree): each folder is
// read as the search itself would read it, once, and the searches then find it
// in the index.
#pragma once

#include <span>
#include <string>

#include "platform/dos_path.h"
#include "platform/lookup_pool.h"

// Reads the folders that the searches of these DOS names, in a row, are to
// list: those that a name needs listed (it is not there as written) once the
// folders above it are, as far as the index has them now.
void list_folders_ahead(std::span<const std::string> names, PathWalk &walk, LookupPool &pool);
