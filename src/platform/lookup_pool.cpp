// The lookup pool: threads made on first need, each blocking every signal (so a
// signal that ends the run is taken by the run's own thread, as without them),
// touching nothing but the paths they stat and the folders they search.
#include "platform/lookup_pool.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sched.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>

#include "platform/disk.h"
#include "platform/folder_index.h"
#include "platform/platform.h"

namespace {

// Threads at most, the calling one included: enough to overlap the waits of a
// slow file system many times over, few enough to cost little memory.
constexpr int max_lookup_threads = 32;
// Threads at most while lookups only compute. Measured on a 15-core machine
// shared with other builds: four threads took a 100,000-name scan to about a
// half of one thread's time, eight did no better (and worse whenever the
// machine was busy), since the scan's own thread, which reads the track file
// and the folders, then sets the pace.
constexpr int max_busy_threads = 4;
// The lookups the calling thread makes alone first, to measure how long one waits.
constexpr std::size_t probe_lookups = 16;
// Lookups taken at a time by one thread.
constexpr std::size_t chunk_lookups = 32;
// When the pool is forced on (tests), threads that take part, however few the lookups.
constexpr int forced_threads = 4;
// Lookups wait on the file system when at least one in this many gives up its
// core by itself (a voluntary switch: it slept on a disk, a network, a tracer).
// Time taken away by other runs (a busy machine) is no waiting of the lookups,
// and more threads would not help there.
constexpr long lookups_a_sleep = 2;
constexpr std::size_t worker_stack_bytes = std::size_t{256} << 10;

ScanSettings &settings() { return platform().scan; }

double seconds_of(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void stat_one(KnownStat &k) {
  if (k.index != nullptr) find_match_path(k);
  if (k.path.empty()) {  // no name: nothing to ask the host
    k.error = ENOENT;
    return;
  }
  k.error = disk().stat_path(k.path, &k.st) ? 0 : errno;
}

int usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

}  // namespace

struct LookupPool::Shared {
  std::mutex mutex;
  std::condition_variable work, done;
  std::vector<pthread_t> threads;
  std::span<KnownStat> lookups;
  std::atomic<std::size_t> next{0};
  unsigned long round = 0;  // a new round of lookups was handed out
  int taking_part = 0;      // of the threads, how many work in this round
  int finished = 0;         // of those, how many are done
  bool ending = false;
  bool at_thread_limit = false;  // a thread could not be made: none is asked for again
};

namespace {

void take_lookups(LookupPool::Shared &s) {
  // Forced on, the threads take one lookup at a time, so even a few are spread.
  const std::size_t chunk = settings().pool_use == PoolUse::on ? 1 : chunk_lookups;
  for (;;) {
    const std::size_t from = s.next.fetch_add(chunk);
    if (from >= s.lookups.size()) return;
    const std::size_t to = std::min(s.lookups.size(), from + chunk);
    for (std::size_t i = from; i < to; ++i) stat_one(s.lookups[i]);
  }
}

struct WorkerStart {
  LookupPool::Shared *shared;
  int number;
};

void *worker(void *arg) {
  WorkerStart *start = static_cast<WorkerStart *>(arg);
  LookupPool::Shared &s = *start->shared;
  const int number = start->number;
  delete start;
  unsigned long seen = 0;
  std::unique_lock lock(s.mutex);
  for (;;) {
    s.work.wait(lock, [&] { return s.ending || s.round != seen; });
    if (s.ending) return nullptr;
    seen = s.round;
    if (number >= s.taking_part) continue;
    lock.unlock();
    take_lookups(s);
    lock.lock();
    if (++s.finished == s.taking_part) s.done.notify_one();
  }
}

// Makes threads until there are wanted of them (or none can be made): each
// starts with every signal blocked.
void make_threads(LookupPool::Shared &s, int wanted) {
  if (settings().thread_limit >= 0) wanted = std::min(wanted, settings().thread_limit);
  if (static_cast<int>(s.threads.size()) >= wanted || s.at_thread_limit) return;
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  pthread_attr_t attr;
  const bool attr_made = pthread_attr_init(&attr) == 0;
  if (attr_made) pthread_attr_setstacksize(&attr, worker_stack_bytes);
  while (static_cast<int>(s.threads.size()) < wanted) {
    auto *start = new WorkerStart{&s, static_cast<int>(s.threads.size())};
    pthread_t t;
    if (pthread_create(&t, attr_made ? &attr : nullptr, worker, start) != 0) {
      delete start;
      s.at_thread_limit = true;
      break;
    }
    s.threads.push_back(t);
  }
  if (attr_made) pthread_attr_destroy(&attr);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

long voluntary_switches() {
  struct rusage ru {};
  getrusage(RUSAGE_THREAD, &ru);
  return ru.ru_nvcsw;
}

// How many threads, the calling one included, the lookups are worth: the cores
// when they compute; when they wait, as many more as a lookup waits longer
// than it computes, within the bound.
int threads_wanted(std::size_t lookups, long sleeps, double wall, double cpu) {
  const int cores = std::min(usable_cores(), max_busy_threads);
  if (sleeps * lookups_a_sleep < static_cast<long>(lookups)) return cores;
  const double ratio = cpu > 0 ? wall / cpu : max_lookup_threads;
  return static_cast<int>(std::clamp<double>(cores * ratio, cores, max_lookup_threads));
}

}  // namespace

LookupPool::~LookupPool() {
  if (shared == nullptr) return;
  {
    std::lock_guard lock(shared->mutex);
    shared->ending = true;
  }
  shared->work.notify_all();
  for (pthread_t t : shared->threads) pthread_join(t, nullptr);
  delete shared;
}

void stat_side_by_side(LookupPool &pool, std::span<KnownStat> lookups) {
  if (pool.shared == nullptr) pool.shared = new LookupPool::Shared;
  LookupPool::Shared &s = *pool.shared;
  const bool forced = settings().pool_use == PoolUse::on;
  const std::size_t probe = forced ? 0 : std::min(probe_lookups, lookups.size());
  const double wall_from = seconds_of(CLOCK_MONOTONIC), cpu_from = seconds_of(CLOCK_THREAD_CPUTIME_ID);
  const long sleeps_from = voluntary_switches();
  for (std::size_t i = 0; i < probe; ++i) stat_one(lookups[i]);
  const long sleeps = voluntary_switches() - sleeps_from;
  const double wall = seconds_of(CLOCK_MONOTONIC) - wall_from;
  const double cpu = seconds_of(CLOCK_THREAD_CPUTIME_ID) - cpu_from;
  const std::span<KnownStat> rest = lookups.subspan(probe);
  int helpers = 0;
  if (forced || rest.size() > chunk_lookups) {
    const int wanted = forced ? forced_threads
                              : std::min<int>(threads_wanted(probe, sleeps, wall, cpu),
                                              static_cast<int>(rest.size() / chunk_lookups));
    make_threads(s, wanted - 1);
    helpers = std::min(wanted - 1, static_cast<int>(s.threads.size()));
  }
  if (helpers <= 0) {
    for (KnownStat &k : rest) stat_one(k);
    return;
  }
  {
    std::lock_guard lock(s.mutex);
    s.lookups = rest;
    s.next = 0;
    s.taking_part = helpers;
    s.finished = 0;
    ++s.round;
  }
  s.work.notify_all();
  take_lookups(s);
  std::unique_lock lock(s.mutex);
  s.done.wait(lock, [&] { return s.finished == s.taking_part; });
}

void set_pool_use(PoolUse use) { settings().pool_use = use; }
PoolUse pool_use() { return settings().pool_use; }
void set_pool_thread_limit(int threads) { settings().thread_limit = threads; }
