// A track file's scan in-process: the bytes written as the track file in a
// folder, and the sum tsfs gives for it with the lookup pool as asked.
#pragma once

#include <cstdint>
#include <string>

#include "platform/lookup_pool.h"

// Scans dir/name (written with the bytes) from dir, with the globals as at start.
std::int32_t scan_track_file(const std::string &dir, const std::string &name, const std::string &bytes,
                             PoolUse use);
