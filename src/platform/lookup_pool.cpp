// The lookup pool: threads made on first need, each blocking every signal (so a
// signal that ends the run is taken by the run's own thread, as without them),
// touching nothing but the paths they stat and the folders they read or search.
// bench/README.md gives the figures behind the bounds below.
#include "platform/lookup_pool.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sched.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace {

// Threads at most, the calling one included: enough to overlap the waits of a
// slow file system many times over, few enough to cost little memory.
constexpr int max_lookup_threads = 32;
// Threads at most while the lookups are CPU-bound: past six, more threads gain
// little on a warm tree and take cores from the machine's other work.
constexpr int max_busy_threads = 6;
// The lookups the calling thread makes alone first, to measure how long one
// waits, and the lookups taken at a time by one thread, by what one costs.
constexpr std::size_t probe_stats = 16, chunk_stats = 32;
constexpr std::size_t probe_listings = 2, chunk_listings = 1;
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

double seconds_of(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// One batch of lookups: look_up(context, i) for each i below count.
struct Lookups {
  std::size_t count = 0;
  std::size_t chunk = chunk_stats;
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
  ScanDisk *disk = nullptr;
  ScanSettings settings;
  bool forced = false;  // the pool forced on: every lookup shared out, one at a time
  std::mutex mutex;
  std::condition_variable work, done;
  std::vector<pthread_t> threads;
  Lookups lookups;
  std::size_t first = 0;  // of lookups, those from here on are shared out
  std::atomic<std::size_t> next{0};
  unsigned long batch = 0;  // a new batch of lookups was handed out
  int taking_part = 0;      // of the threads, how many work on this batch
  int finished = 0;         // of those, how many are done
  bool ending = false;
  bool at_thread_limit = false;  // a thread could not be made: none is asked for again
  // A stream of stats: the paths are handed on one by one while the calling
  // thread still finds them, and taken up by the threads as they come.
  StatRequest *stream = nullptr;  // set while a stream is the batch
  std::atomic<std::size_t> published{0};   // stream[i] below this are written
  std::atomic<std::size_t> stream_end{0};  // how many there are, once known (else SIZE_MAX)
  int stream_threads = 0;  // threads the last batch measured as worth a stream (0: lookups wait)
  bool measured = false;   // stream_threads was set by a batch
};

namespace {

void take_lookups(LookupPool::Shared &s) {
  // Forced on, the threads take one lookup at a time, so even a few are spread.
  const std::size_t chunk = s.forced ? 1 : s.lookups.chunk;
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
    make_stat(*s.disk, s.stream[i]);
  }
}

// Until every thread taking part is done with the batch. The last lookups end
// within a stat's time of the caller's own: it looks a few times before it sleeps.
void wait_for_batch(LookupPool::Shared &s) {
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
    s.work.wait(lock, [&] { return s.ending || s.batch != seen; });
    if (s.ending) return nullptr;
    seen = s.batch;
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
  if (s.settings.thread_limit >= 0) wanted = std::min(wanted, s.settings.thread_limit);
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

bool lookups_cpu_bound(std::size_t lookups, long sleeps) {
  return sleeps * lookups_a_sleep < static_cast<long>(lookups);
}

// How many threads, the calling one included, the lookups are worth: the cores
// when they are CPU-bound; when they wait, as many more as a lookup waits
// longer than it uses the core, within the bound.
int threads_wanted(std::size_t lookups, long sleeps, double wall, double cpu) {
  const int cores = std::min(usable_cores(), max_busy_threads);
  if (lookups_cpu_bound(lookups, sleeps)) return cores;
  const double ratio = cpu > 0 ? wall / cpu : max_lookup_threads;
  return static_cast<int>(std::clamp<double>(cores * ratio, cores, max_lookup_threads));
}

// A new batch for helpers of the threads: what set_up says it is, set under
// the lock, then the threads woken.
template <typename SetUp>
void start_batch(LookupPool::Shared &s, int helpers, SetUp &&set_up) {
  {
    std::lock_guard lock(s.mutex);
    set_up();
    s.next = 0;
    s.taking_part = helpers;
    s.finished = 0;
    ++s.batch;
  }
  s.work.notify_all();
}

// The first lookups made on the calling thread alone, timed.
struct Probe {
  std::size_t count = 0;
  long sleeps = 0;
  double wall = 0, cpu = 0;
};

Probe probe_lookups(const Lookups &lookups, std::size_t count) {
  Probe p;
  p.count = std::min(count, lookups.count);
  const double wall_from = seconds_of(CLOCK_MONOTONIC), cpu_from = seconds_of(CLOCK_THREAD_CPUTIME_ID);
  const long sleeps_from = voluntary_switches();
  for (std::size_t i = 0; i < p.count; ++i) lookups.look_up(lookups.context, i);
  p.sleeps = voluntary_switches() - sleeps_from;
  p.wall = seconds_of(CLOCK_MONOTONIC) - wall_from;
  p.cpu = seconds_of(CLOCK_THREAD_CPUTIME_ID) - cpu_from;
  return p;
}

// What the probe tells of a stream's threads next time.
void note_probe(LookupPool::Shared &s, const Probe &p) {
  if (s.forced) s.stream_threads = s.settings.pool_use == PoolUse::waiting ? 0 : forced_threads;
  else if (p.count > 0)
    s.stream_threads = lookups_cpu_bound(p.count, p.sleeps) ? threads_wanted(p.count, p.sleeps, p.wall, p.cpu) : 0;
  s.measured = s.measured || s.forced || p.count > 0;
}

// The first probe_count lookups on the calling thread alone, timed; the rest
// shared out among as many threads as that shows them worth.
void in_parallel(LookupPool::Shared &s, const Lookups &lookups, std::size_t probe_count) {
  const Probe p = probe_lookups(lookups, s.forced ? 0 : probe_count);
  note_probe(s, p);
  const std::size_t rest = lookups.count - p.count;
  int helpers = 0;
  if (s.forced || rest > lookups.chunk) {
    const int wanted = s.forced ? forced_threads
                                : std::min<int>(threads_wanted(p.count, p.sleeps, p.wall, p.cpu),
                                                static_cast<int>(rest / lookups.chunk));
    make_threads(s, wanted - 1);
    helpers = std::min(wanted - 1, static_cast<int>(s.threads.size()));
  }
  if (helpers <= 0) {
    for (std::size_t i = p.count; i < lookups.count; ++i) lookups.look_up(lookups.context, i);
    return;
  }
  start_batch(s, helpers, [&] {
    s.lookups = lookups;
    s.first = p.count;
  });
  take_lookups(s);
  wait_for_batch(s);
}

}  // namespace

LookupPool::LookupPool(ScanDisk &disk, const ScanSettings &settings) : disk_(disk), settings_(settings) {}

LookupPool::~LookupPool() {
  if (shared_ == nullptr) return;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->ending = true;
  }
  shared_->work.notify_all();
  for (pthread_t t : shared_->threads) pthread_join(t, nullptr);
  delete shared_;
}

LookupPool::Shared &LookupPool::shared() {
  if (shared_ == nullptr) {
    shared_ = new Shared;
    shared_->disk = &disk_;
    shared_->settings = settings_;
    shared_->forced = settings_.pool_use == PoolUse::on || settings_.pool_use == PoolUse::waiting;
  }
  return *shared_;
}

void LookupPool::stat_in_parallel(std::span<StatRequest> requests) {
  look_up_in_parallel(requests.size(), LookupCost::stat, [&](std::size_t i) { make_stat(disk_, requests[i]); });
}

void LookupPool::look_up_in_parallel(std::size_t count, LookupCost cost,
                                     void (*look_up)(void *context, std::size_t i), void *context) {
  Lookups batch;
  batch.count = count;
  batch.chunk = cost == LookupCost::stat ? chunk_stats : chunk_listings;
  batch.look_up = look_up;
  batch.context = context;
  in_parallel(shared(), batch, cost == LookupCost::stat ? probe_stats : probe_listings);
}

bool LookupPool::begin_stat_stream(std::span<StatRequest> requests) {
  if (shared_ == nullptr) return false;
  Shared &s = *shared_;
  // Only where the lookups are CPU-bound: threads that wait on each lookup are
  // given them all at once.
  if (s.stream_threads <= 1) return false;
  make_threads(s, s.stream_threads - 1);
  const int helpers = std::min(s.stream_threads - 1, static_cast<int>(s.threads.size()));
  if (helpers <= 0) return false;
  start_batch(s, helpers, [&] {
    s.stream = requests.data();
    s.published = 0;
    s.stream_end = SIZE_MAX;
  });
  return true;
}

void LookupPool::publish_stats(std::size_t count) { shared_->published.store(count, std::memory_order_release); }

void LookupPool::close_stat_stream(std::size_t count) {
  shared_->published.store(count, std::memory_order_release);
  shared_->stream_end.store(count, std::memory_order_release);
}

void LookupPool::end_stat_stream() {
  Shared &s = *shared_;
  take_stream(s);
  wait_for_batch(s);
  std::lock_guard lock(s.mutex);
  s.stream = nullptr;
}

bool LookupPool::adds_nothing() const { return shared_ != nullptr && shared_->stream_threads == 1; }

bool LookupPool::measured() const { return shared_ != nullptr && shared_->measured; }

bool LookupPool::lookups_wait() const { return measured() && shared_->stream_threads == 0; }
