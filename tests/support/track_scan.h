// A track file's scan in-process: the bytes written as the track file in a
// folder, and the sum tsfs gives for it with the lookup pool and the reads as asked.
#pragma once

#include <cstdint>
#include <string>

#include "platform/scan_disk.h"
#include "platform/scan_settings.h"

// Scans dir/name (written with the bytes) from dir, with the globals as at start.
std::int32_t scan_track_file(const std::string &dir, const std::string &name, const std::string &bytes,
                             const ScanSettings &settings, ScanDisk &disk = real_scan_disk());
// Whether a name reaches the search unchanged as a line "NAME;" of a track file.
bool reaches_search_whole(const std::string &name);
