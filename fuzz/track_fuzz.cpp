// The track file scan over any track file in a small real tree: whatever the
// lines hold, the scan ends, reads only, and sums what it finds. With the
// lookup pool left to choose, off, on, or as on a share, the sum is that of a
// plain search of each name on its own, one after another. Every file has a
// size of its own (case variants among them), so a scan that took another file
// for a name than the plain search takes gives another sum.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/dos_file.h"
#include "platform/size_scan.h"
#include "support/temp_dir.h"
#include "support/test_context.h"
#include "tesseda/tesseda.h"
#include "tesseda/tsfs.h"

namespace {

// Each name searched with nothing kept from the names before it.
std::int32_t plain_sum() {
  std::uint32_t sum = 0;
  read_track_names(real_scan_disk(), file.track_name, [&sum](const char *name) {
    std::int32_t size = 0;
    if (NameSearch(real_scan_disk()).finds(name, &size)) sum += static_cast<std::uint32_t>(size);
  });
  return static_cast<std::int32_t>(sum);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  set_up_test_context();
  enter_fuzz_dir();
  mkdir("src", 0755);
  mkdir("src/deep", 0755);
  mkdir("dir.c", 0755);
  write_file("main.c", std::string(100, 'm'));
  write_file("Main.C", std::string(200, 'M'));
  write_file("Util.H", std::string(20, 'u'));
  write_file("util.h", std::string(40, 'u'));
  write_file("src/util.c", std::string(7, 'u'));
  write_file("src/UTIL.C", std::string(9, 'U'));
  write_file("src/b.c", std::string(50, 'b'));
  write_file("src/B.c", std::string(60, 'B'));
  write_file("src/deep/a b.c", std::string(3, 'a'));
  write_file(".hidden.c", std::string(1000, 'h'));
  symlink("main.c", "link.c");
  symlink("missing", "dangling.c");
  // A pattern's first match by name that is no file: the next match is taken.
  symlink("missing", "a_gone.c");
  write_file("a_real.c", std::string(5, 'a'));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  put_file("journal.trk", data, size);
  begin_run();
  load_file_struct("journal");
  test_exist(journal_files());
  const std::int32_t want = plain_sum();
  if (tsfs(*journal_files().reads) != want) __builtin_trap();
  for (const PoolUse use : {PoolUse::off, PoolUse::on, PoolUse::waiting})
    if (tsfs(real_scan_disk(), {use}) != want) __builtin_trap();
  // The scan never writes: the track file is as it was.
  if (read_file("journal.trk").size() != size) __builtin_trap();
  return 0;
}
