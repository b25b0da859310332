// A small, bounded pool of threads that look up files in parallel: each one
// stats the paths it is given, or makes the lookups it is handed (reading a
// folder, searching one already read), and does nothing else. How many threads
// take part is measured on each batch of lookups: on CPU-bound lookups (a warm
// cache) as many as the cores this run may use, within a bound; on lookups that
// wait on the file system (a share, a cold disk) many more, since a thread that
// waits uses no core.
#pragma once

#include <cstddef>
#include <span>
#include <type_traits>

#include "platform/scan_disk.h"
#include "platform/scan_settings.h"

// What one lookup of a batch costs: a stat, or many stats' time (a folder's
// listing: an open, a stat, the reads of its names). Cheap lookups are shared
// out in chunks, costly ones one at a time.
enum class LookupCost { stat, listing };

// The threads live as long as the pool and are ended with it.
class LookupPool {
 public:
  LookupPool(ScanDisk &disk, const ScanSettings &settings);
  LookupPool(const LookupPool &) = delete;
  LookupPool &operator=(const LookupPool &) = delete;
  ~LookupPool();

  // Makes every stat, the calling thread among the pool's. Where no thread can
  // be made the calling thread makes them all.
  void stat_in_parallel(std::span<StatRequest> requests);
  // look_up(i) for each i below count, in any order and on any of the threads,
  // each of which may only read what the caller holds still until it returns.
  template <typename LookUp>
  void look_up_in_parallel(std::size_t count, LookupCost cost, LookUp &&look_up) {
    look_up_in_parallel(
        count, cost, [](void *f, std::size_t i) { (*static_cast<std::remove_reference_t<LookUp> *>(f))(i); },
        &look_up);
  }
  void look_up_in_parallel(std::size_t count, LookupCost cost, void (*look_up)(void *context, std::size_t i),
                           void *context);

  // A stream of stats, handed on while the calling thread still finds their
  // paths: the threads take each one as soon as publish_stats says it is
  // written; close_stat_stream tells that all count are, and the threads go on
  // with them while the caller does other work (nothing else of the pool's);
  // end_stat_stream makes the rest with them and returns once all are done.
  // The requests stay put, and those published are left alone meanwhile. Begun
  // only where the last batch showed CPU-bound lookups (false otherwise,
  // nothing begun): the threads then wait for the next path awake, for a
  // fraction of a stat's time.
  bool begin_stat_stream(std::span<StatRequest> requests);
  void publish_stats(std::size_t count);
  void close_stat_stream(std::size_t count);
  void end_stat_stream();

  // Whether the lookups measured so far are CPU-bound and this run may use one
  // core only: in parallel they would cost the batches' bookkeeping and gain nothing.
  bool adds_nothing() const;
  // Whether the pool has measured lookups yet, and whether the last ones it
  // measured waited on the file system rather than used the core.
  bool measured() const;
  bool lookups_wait() const;

  struct Shared;

 private:
  Shared &shared();
  ScanDisk &disk_;
  ScanSettings settings_;
  Shared *shared_ = nullptr;  // made at the first batch
};
