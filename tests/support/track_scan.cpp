/*
 * Runs the scan inside the test process by writing the track file and setting the globals that
 * tsfs reads.
 */
#include "support/track_scan.h"

#include "support/in_dir.h"
#include "support/temp_dir.h"
#include "support/test_context.h"
#include "tesseda/tesseda.h"
#include "tesseda/tsfs.h"

std::int32_t scan_track_file(const std::string &dir, const std::string &name, const std::string &bytes,
                             const ScanSettings &settings, ScanDisk &disk) {
  InDir in(dir);
  write_file(dir + "/" + name, bytes);
  // Resets the globals, so it must come before the track fields are set.
  begin_run();
  file.track = 1;
  file.track_name = name;
  return tsfs(disk, settings);
}

// The empty check comes first because name[0] and back() need a character.
bool reaches_search_whole(const std::string &name) {
  return !name.empty() && name.size() < 200 && is_dos_file_char(name[0]) &&
         name.find_first_of(std::string(";\n\r\x1a", 4)) == std::string::npos && name.back() != ' ' &&
         name.back() != '\t';
}
