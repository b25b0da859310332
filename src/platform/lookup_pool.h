// A small, bounded pool of threads that look up files side by side: each one
// stats paths it is given (a pattern's first, searching a folder already read)
// or reads folders it is given, and does nothing else. A scan of a large track
// file hands it the lookups whose answers do not change what it does next (the
// folders it is about to read among them), so a tree on a slow file system,
// where each lookup waits, is measured in a fraction of the time, and a warm
// one with several cores in less than one thread takes.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

struct FolderIndex;

// One stat asked for and its answer.
struct KnownStat {
  std::string path;
  int error = 0;  // 0 when the stat succeeded (st filled), else its errno
  struct stat st {};
  // Set for a pattern's match, found first on the thread that makes the stat
  // (find_match_path): path is then the folder's, and entry the match found.
  const FolderIndex *index = nullptr;
  int folder = -1;
  std::string pattern;
  int entry = -1;
  int answer = -1;  // where the folder keeps the pattern's answer (answer_match)
};

// Threads as made so far; they live as long as the pool and are ended with it.
struct LookupPool {
  struct Shared;
  Shared *shared = nullptr;
  LookupPool() = default;
  LookupPool(const LookupPool &) = delete;
  LookupPool &operator=(const LookupPool &) = delete;
  ~LookupPool();
};

// Stats every path, the calling thread among the pool's. How many threads take
// part is measured afresh each time: the cores this run may use, times how long
// a lookup waits against the time it computes, within a fixed bound. Where no
// thread can be made the calling thread does them all.
void stat_side_by_side(LookupPool &pool, std::span<KnownStat> lookups);

// Stats handed on while the calling thread still finds their paths: the
// pool's threads take each one as soon as publish_stats says it is written;
// close_stat_stream tells that all count are, and the threads go on with them
// while the caller does other work (nothing else of the pool's); end_stat_stream
// makes the rest beside them and returns when all are done. lookups stays put
// and its paths written are left alone meanwhile. Begun only where the last
// lookups showed that they compute (false otherwise, nothing begun): the
// threads then wait for the next path awake, for a fraction of a stat's time.
bool begin_stat_stream(LookupPool &pool, std::span<KnownStat> lookups);
void publish_stats(LookupPool &pool, std::size_t count);
void close_stat_stream(LookupPool &pool, std::size_t count);
void end_stat_stream(LookupPool &pool);

// The same for lookups that each cost many stats' time (a folder's listing):
// look_up(i) for each i below count, in any order and on any of the threads,
// each of which may only read what the caller holds still until it returns.
void look_up_side_by_side(LookupPool &pool, std::size_t count, void (*look_up)(void *context, std::size_t i),
                          void *context);
template <typename LookUp>
void look_up_side_by_side(LookupPool &pool, std::size_t count, LookUp &&look_up) {
  look_up_side_by_side(
      pool, count, [](void *f, std::size_t i) { (*static_cast<std::remove_reference_t<LookUp> *>(f))(i); },
      &look_up);
}

// Whether the lookups measured so far compute and this run may use one core
// only: side by side they would cost the rounds' bookkeeping and gain nothing.
bool pool_adds_nothing(const LookupPool &pool);
// Whether the pool has measured lookups yet, and whether the last ones it
// measured waited on the file system (a share, a disk not cached) rather than
// computed.
bool pool_measured(const LookupPool &pool);
bool lookups_wait(const LookupPool &pool);

// For tests and benchmarks: whether a scan uses the pool. automatic: for large
// track files only; on: from the first name; off: never; waiting: as on, with
// the lookups taken for ones that wait, as on a share.
enum class PoolUse { automatic, on, off, waiting };
void set_pool_use(PoolUse use);
PoolUse pool_use();
// For tests: at most this many threads may be made (a thread limit); below 0 no
// limit but the pool's own.
void set_pool_thread_limit(int threads);
