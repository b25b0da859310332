// The track file scan over any track file in a small real tree: whatever the
// lines hold, the scan ends, reads only, and sums what it finds.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "support/temp_dir.h"
#include "support/test_context.h"
#include "tesseda/tesseda.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  set_up_test_context();
  enter_fuzz_dir();
  mkdir("src", 0755);
  mkdir("src/deep", 0755);
  mkdir("dir.c", 0755);
  write_file("main.c", std::string(100, 'm'));
  write_file("Util.H", std::string(20, 'u'));
  write_file("src/util.c", std::string(7, 'u'));
  write_file("src/deep/a b.c", std::string(3, 'a'));
  write_file(".hidden.c", std::string(1000, 'h'));
  symlink("main.c", "link.c");
  symlink("missing", "dangling.c");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  put_file("journal.trk", data, size);
  begin_run();
  load_file_struct("journal");
  test_exist();
  tsfs();
  // The scan never writes: the track file is as it was.
  if (read_file("journal.trk").size() != size) __builtin_trap();
  return 0;
}
