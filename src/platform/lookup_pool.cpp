// The lookup pool: threads made on first need, each blocking every signal (so a
// signal that ends the run is taken by the run's own thread, as without them),
// touching nothing but the paths they stat and the folders they read or search.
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
#include <cstdint>
#include <mutex>

#include "platform/disk.h"
#include "platform/folder_index.h"
#include "platform/platform.h"

namespace {

// Threads at most, the calling one included: enough to overlap the waits of a
// slow file system many times over, few enough to cost little memory.
constexpr int max_lookup_threads = 32;
// Threads at most while lookups only compute. Measured on a 15-core machine
// shared with other builds: while the scan's own thread read the folders and
// waited for each round's stats, four threads took a 100,000-name scan to
// about a half of one thread's time and eight did no better (and worse
// whenever the machine was busy). With the folders read and the final stats
// made beside the searches, a login + logout over 100,000 names in capitals
// took 0.68 of two stat loops with four threads, 0.54 with six and 0.51 with
// eight: six take most of that gain and leave the shared machine's other work
// more of its cores.
constexpr int max_busy_threads = 6;
// The lookups the calling thread makes alone first, to measure how long one waits.
constexpr std::size_t probe_lookups = 16;
// Lookups taken at a time by one thread.
constexpr std::size_t chunk_lookups = 32;
// The same for lookups that each cost many stats' time (a folder's listing: an
// open, a stat, the reads of its names): a batch has a few dozen of them.
constexpr std::size_t probe_heavy_lookups = 2;
constexpr std::size_t chunk_heavy_lookups = 1;
// When the pool is forced on (tests), threads that take part, however few the lookups.
constexpr int forced_threads = 4;
// Lookups wait on the file system when at least one in this many gives up its
// core by itself (a voluntary switch: it slept on a disk, a network, a tracer).
// Time taken away by other runs (a busy machine) is no waiting of the lookups,
// and more threads would not help there.
constexpr long lookups_a_sleep = 2;
// Waits for the next path of a stream, awake, before a thread naps between looks.
constexpr int stream_naps_after = 2048;
constexpr std::size_t worker_stack_bytes = std::size_t{256} << 10;

ScanSettings &settings() { return platform().scan; }

bool forced_on() { return settings().pool_use == PoolUse::on || settings().pool_use == PoolUse::waiting; }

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

// One round of lookups: look_up(context, i) for each i below count.
struct Lookups {
  std::size_t count = 0;
  std::size_t chunk = chunk_lookups;
  void (*look_up)(void *context, std::size_t i) = nullptr;
  void *context = nullptr;
};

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
  Lookups lookups;
  std::size_t first = 0;  // of lookups, those from here on are shared out
  std::atomic<std::size_t> next{0};
  unsigned long round = 0;  // a new round of lookups was handed out
  int taking_part = 0;      // of the threads, how many work in this round
  int finished = 0;         // of those, how many are done
  bool ending = false;
  bool at_thread_limit = false;  // a thread could not be made: none is asked for again
  // A stream of stats: the paths are handed on one by one while the calling
  // thread still finds them, and taken up by the threads as they come.
  KnownStat *stream = nullptr;  // set while a stream is the round
  std::atomic<std::size_t> published{0};     // stream[i] below this are written
  std::atomic<std::size_t> stream_end{0};    // how many there are, once known (else SIZE_MAX)
  int stream_threads = 0;  // threads the last round measured as worth a stream (0: lookups wait)
  bool measured = false;   // stream_threads was set by a round
};

namespace {

void take_lookups(LookupPool::Shared &s) {
  // Forced on, the threads take one lookup at a time, so even a few are spread.
  const std::size_t chunk = forced_on() ? 1 : s.lookups.chunk;
  const std::size_t count = s.lookups.count - s.first;
  for (;;) {
    const std::size_t from = s.next.fetch_add(chunk);
    if (from >= count) return;
    const std::size_t to = std::min(count, from + chunk);
    for (std::size_t i = from; i < to; ++i) s.lookups.look_up(s.lookups.context, s.first + i);
  }
}

// Lookups of a stream: one index at a time, each taken once it is written.
void take_stream(LookupPool::Shared &s) {
  for (;;) {
    const std::size_t i = s.next.fetch_add(1, std::memory_order_relaxed);
    for (int spins = 0; i >= s.published.load(std::memory_order_acquire); ++spins) {
      if (i >= s.stream_end.load(std::memory_order_acquire)) return;
      // The next path is written within a fraction of a stat's time: wait for
      // it awake, giving the core up to any other thread that wants it, and
      // asleep in short naps should the search take long over a name.
      if (spins >= stream_naps_after) {
        const timespec nap{0, 20000};
        nanosleep(&nap, nullptr);
      } else if (spins >= 64) {
        sched_yield();
      }
    }
    stat_one(s.stream[i]);
  }
}

// Until every thread taking part is done with the round. The last lookups end
// within a stat's time of the caller's own: it looks a few times before it sleeps.
void wait_for_round(LookupPool::Shared &s) {
  for (int looks = 0; looks < 256; ++looks) {
    {
      std::lock_guard lock(s.mutex);
      if (s.finished == s.taking_part) return;
    }
    sched_yield();
  }
  std::unique_lock lock(s.mutex);
  s.done.wait(lock, [&] { return s.finished == s.taking_part; });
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
    if (s.stream != nullptr) take_stream(s);
    else take_lookups(s);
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
bool lookups_compute(std::size_t lookups, long sleeps) {
  return sleeps * lookups_a_sleep < static_cast<long>(lookups);
}

int threads_wanted(std::size_t lookups, long sleeps, double wall, double cpu) {
  const int cores = std::min(usable_cores(), max_busy_threads);
  if (lookups_compute(lookups, sleeps)) return cores;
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

namespace {

// A new round for helpers of the threads: what set_up says it is, set under
// the lock, then the threads woken.
template <typename SetUp>
void start_round(LookupPool::Shared &s, int helpers, SetUp &&set_up) {
  {
    std::lock_guard lock(s.mutex);
    set_up();
    s.next = 0;
    s.taking_part = helpers;
    s.finished = 0;
    ++s.round;
  }
  s.work.notify_all();
}

// The first probe lookups on the calling thread alone, timed; the rest shared
// out among as many threads as that shows them worth.
void side_by_side(LookupPool &pool, const Lookups &lookups, std::size_t probe_count) {
  if (pool.shared == nullptr) pool.shared = new LookupPool::Shared;
  LookupPool::Shared &s = *pool.shared;
  const bool forced = forced_on();
  const std::size_t probe = forced ? 0 : std::min(probe_count, lookups.count);
  const double wall_from = seconds_of(CLOCK_MONOTONIC), cpu_from = seconds_of(CLOCK_THREAD_CPUTIME_ID);
  const long sleeps_from = voluntary_switches();
  for (std::size_t i = 0; i < probe; ++i) lookups.look_up(lookups.context, i);
  const long sleeps = voluntary_switches() - sleeps_from;
  const double wall = seconds_of(CLOCK_MONOTONIC) - wall_from;
  const double cpu = seconds_of(CLOCK_THREAD_CPUTIME_ID) - cpu_from;
  const std::size_t rest = lookups.count - probe;
  if (forced) s.stream_threads = settings().pool_use == PoolUse::waiting ? 0 : forced_threads;
  else if (probe > 0) s.stream_threads = lookups_compute(probe, sleeps) ? threads_wanted(probe, sleeps, wall, cpu) : 0;
  s.measured = s.measured || forced || probe > 0;
  int helpers = 0;
  if (forced || rest > lookups.chunk) {
    const int wanted = forced ? forced_threads
                              : std::min<int>(threads_wanted(probe, sleeps, wall, cpu),
                                              static_cast<int>(rest / lookups.chunk));
    make_threads(s, wanted - 1);
    helpers = std::min(wanted - 1, static_cast<int>(s.threads.size()));
  }
  if (helpers <= 0) {
    for (std::size_t i = probe; i < lookups.count; ++i) lookups.look_up(lookups.context, i);
    return;
  }
  start_round(s, helpers, [&] {
    s.lookups = lookups;
    s.first = probe;
  });
  take_lookups(s);
  wait_for_round(s);
}

}  // namespace

void stat_side_by_side(LookupPool &pool, std::span<KnownStat> lookups) {
  Lookups round;
  round.count = lookups.size();
  round.look_up = [](void *context, std::size_t i) { stat_one(static_cast<KnownStat *>(context)[i]); };
  round.context = lookups.data();
  side_by_side(pool, round, probe_lookups);
}

void look_up_side_by_side(LookupPool &pool, std::size_t count, void (*look_up)(void *context, std::size_t i),
                          void *context) {
  Lookups round;
  round.count = count;
  round.chunk = chunk_heavy_lookups;
  round.look_up = look_up;
  round.context = context;
  side_by_side(pool, round, probe_heavy_lookups);
}

bool begin_stat_stream(LookupPool &pool, std::span<KnownStat> lookups) {
  if (pool.shared == nullptr) return false;
  LookupPool::Shared &s = *pool.shared;
  // Only where the lookups compute: threads that wait on each lookup are
  // given them all at once.
  if (s.stream_threads <= 1) return false;
  make_threads(s, s.stream_threads - 1);
  const int helpers = std::min(s.stream_threads - 1, static_cast<int>(s.threads.size()));
  if (helpers <= 0) return false;
  start_round(s, helpers, [&] {
    s.stream = lookups.data();
    s.published = 0;
    s.stream_end = SIZE_MAX;
  });
  return true;
}

void publish_stats(LookupPool &pool, std::size_t count) {
  pool.shared->published.store(count, std::memory_order_release);
}

void close_stat_stream(LookupPool &pool, std::size_t count) {
  LookupPool::Shared &s = *pool.shared;
  s.published.store(count, std::memory_order_release);
  s.stream_end.store(count, std::memory_order_release);
}

void end_stat_stream(LookupPool &pool) {
  LookupPool::Shared &s = *pool.shared;
  take_stream(s);
  wait_for_round(s);
  std::lock_guard lock(s.mutex);
  s.stream = nullptr;
}

bool pool_adds_nothing(const LookupPool &pool) {
  return pool.shared != nullptr && pool.shared->stream_threads == 1;
}

bool pool_measured(const LookupPool &pool) { return pool.shared != nullptr && pool.shared->measured; }

bool lookups_wait(const LookupPool &pool) { return pool_measured(pool) && pool.shared->stream_threads == 0; }

void set_pool_use(PoolUse use) { settings().pool_use = use; }
PoolUse pool_use() { return settings().pool_use; }
void set_pool_thread_limit(int threads) { settings().thread_limit = threads; }
