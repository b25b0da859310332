#include "platform/lookup_pool.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/recording_scan_disk.h"
#include "support/temp_dir.h"

namespace {

int threads_of_this_process() {
  int count = 0;
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

int usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
}

std::string file_name(std::size_t i) {
  std::string name = std::to_string(i % 64);
  name.insert(0, 1, 'f');
  return name;
}

// The threads a pool makes for one batch of stats of these many files, the
// calling thread included (the pool's live as long as it does), each stat
// answered.
int threads_for_stats(ScanDisk &disk, const TempDir &tmp, std::size_t count) {
  std::vector<StatRequest> lookups(count);
  for (std::size_t i = 0; i < count; ++i) lookups[i].path = tmp / file_name(i);
  const int before = threads_of_this_process();
  LookupPool pool(disk, ScanSettings{});
  pool.stat_in_parallel(lookups);
  const int made = threads_of_this_process() - before;
  for (const StatRequest &k : lookups) EXPECT_EQ(k.error, 0) << k.path;
  return made + 1;
}

// While the lookups are CPU-bound (a warm cache) the pool takes as many
// threads as there are cores, six at most; while each waits (here 1 ms in
// every stat, as on a share) it takes many more than the cores, 32 at most.
// Enough lookups for either bound.
TEST(LookupPoolBounds, ThreadsWhileLookupsAreCpuBoundAndWhileTheyWait) {
  TempDir tmp;
  for (std::size_t i = 0; i < 64; ++i) write_file(tmp / file_name(i), "x");
  EXPECT_EQ(threads_for_stats(real_scan_disk(), tmp, 8192), std::min(usable_cores(), 6))
      << "while the lookups are CPU-bound";
  RecordingScanDisk waiting;
  waiting.fail_read = [](const std::string &read) {
    if (read.starts_with("stat_path")) usleep(1000);
    return false;
  };
  EXPECT_EQ(threads_for_stats(waiting, tmp, 8192), 32) << "while the lookups wait";
}

}  // namespace
