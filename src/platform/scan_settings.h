// How a track file's scan uses its lookup pool. A run takes the defaults; tests
// and benchmarks choose others to reach each way of measuring.
#pragma once

// automatic: the pool takes part from the first full batch of names on; on:
// from the first name; off: never, the whole scan on one thread; waiting: as
// on, with the lookups taken for ones that wait on the file system (a share).
enum class PoolUse { automatic, on, off, waiting };

struct ScanSettings {
  PoolUse pool_use = PoolUse::automatic;
  int thread_limit = -1;  // at most this many threads are made; below 0 no limit but the pool's own
};
