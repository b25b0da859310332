// The track file's scan, with the reads and the use of the lookup pool given by
// the caller: a booking gives the reads of its JournalFiles and lets the scan
// choose how it uses the pool.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/scan_disk.h"
#include "platform/scan_settings.h"

std::int32_t tsfs(ScanDisk &disk, const ScanSettings &settings = {});

// The names that the track file's lines give, in order, each handed to take;
// false when the track file cannot be opened.
bool read_track_names(ScanDisk &disk, const std::string &track_name,
                      const std::function<void(const char *name)> &take);
