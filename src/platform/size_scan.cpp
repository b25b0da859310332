// How the scan adds up the sizes of many DOS names fast and still exactly as a
// search of one name after another would.
//
// The result is fixed by the plain search: each name, in the order given, is
// searched by findfirst (its case matched component by component, a pattern's
// first regular match in byte order), and the size of the file it finds is
// added modulo 2^32. Everything below only changes how much that costs.
//
// The folder index. The names' searches share one walk (PathWalk), whose index
// keeps every folder read: a folder is listed at most once a scan, however many
// names lead into it, and a name that exists as written costs one stat and
// reads no folder. The index is dropped at the scan's end, so the next scan sees
// the tree as it is then, and started over should it grow past its bound.
//
// Small lists go one name after another on this thread: until a batch of
// names_a_batch names is full, no thread is made. Longer lists are taken in
// batches of names, and each batch uses the lookup pool. The pool only ever
// makes lookups whose answers decide nothing that the searches do next; every
// choice (which folder to walk into, which entry a name or pattern takes) is
// made on this thread, in the order of the names, by the same code as the plain
// search. In each batch:
//
// 1. Stats made beforehand. The stat of each name as written is made in
//    parallel before the searches; a search that would stat that very path
//    takes the answer instead (SearchHelp). On a tree in other case than the
//    track file hardly any name is there as written, so they are made only
//    while at least half of a batch used them.
// 2. Folders read ahead. The folders the searches are about to list are read
//    in parallel first, exactly as the searches would read them, and put in
//    the index. Where the lookups are CPU-bound (a warm cache) these are the
//    folders, below folders already listed, of names that a stat shows are not
//    there as written (read_ahead.h). Where the lookups wait on the file system
//    (a share), each costs a round trip: there the batch's folder paths are
//    walked breadth first, every component looked up once for all the names
//    under it, and a crowded folder listed rather than asked name by name
//    (folder_batches.h); only the names whose folders were not listed are then
//    stat'ed as written.
// 3. The searches, on this thread, in order. Two kinds of work that end a
//    search are left to the pool: the final stat of a name found in a listed
//    folder (it only tells the size, or that the entry is no regular file),
//    and a pattern's search in a folder already read together with the stat
//    of its match. Final stats are streamed to the pool's threads while the
//    searches go on where the lookups are CPU-bound; where they wait they are
//    made together once the batch's searches are done. Pattern searches are
//    made together after the batch's searches. They read the index, which is
//    therefore never started over while one is out; a later name with the
//    same pattern in the same folder waits for that answer, and is searched
//    again once the answer is in the index. A pattern whose first match by
//    name is no regular file is searched again by findfirst on this thread,
//    which takes the first match that is one.
//
// The pool measures its first lookups on this thread alone: how long one
// takes, and whether it gave up its core (it waited). CPU-bound lookups get as
// many threads as the cores allow, within a small bound; lookups that wait get
// many more. Where only one core may be used and the lookups are CPU-bound,
// the batches after the first go one name after another: in parallel would
// only add bookkeeping.
#include "platform/size_scan.h"

#include <sys/stat.h>

#include <span>
#include <vector>

#include "platform/dos_find.h"
#include "platform/folder_batches.h"
#include "platform/lookup_pool.h"
#include "platform/read_ahead.h"

namespace {

// Names are gathered until this many, then measured together. A list that
// never fills one batch is measured one name after another, with no thread made.
constexpr std::size_t names_a_batch = 1024;
// The batches after the first are larger: each hands the pool's threads more
// folders to read at once, and wakes them less often.
constexpr std::size_t names_a_later_batch = 4096;
// The names of the first batch stat'ed alone as written, to tell whether the
// lookups wait (a share) or are CPU-bound.
constexpr std::size_t probe_names = 4;

}  // namespace

struct SizeScan::State {
  State(ScanDisk &disk, const ScanSettings &s)
      : settings(s),
        walk(disk),
        pool(disk, s),
        in_parallel(s.pool_use == PoolUse::on || s.pool_use == PoolUse::waiting) {}
  ScanSettings settings;
  PathWalk walk;
  LookupPool pool;
  std::uint32_t total = 0;  // wraps modulo 2^32 as the record's field does
  std::vector<std::string> names;  // the batch's names, storage kept from batch to batch
  std::size_t count = 0;
  std::size_t batches = 0;  // full batches measured so far
  // Of each name of the batch: its stat as written, made beforehand; the final
  // stat its search left; the pattern search it left, with its name's place.
  std::vector<StatRequest> as_written, final_stats;
  std::vector<PatternSearch> patterns;
  std::vector<std::size_t> pattern_line;
  bool in_parallel;  // the batches use the pool
  // Whether stats of the names as written answer the searches: over a tree in
  // the track file's own case they do, over one in other capitals hardly ever.
  bool ask_as_written = true;
  // The lookups were seen to wait: from then on each batch's folders are
  // walked breadth first before its names are searched, and only the names
  // whose folders were not listed are stat'ed as written.
  bool lookups_wait = false;
  std::vector<char> ask;  // of each name of the batch, whether it is stat'ed as written
  FolderBatches folder_batches;
  std::vector<std::size_t> asked;  // those names' places, their stats made in parallel
  // A stream of final stats is still under way, of this many.
  bool stream_open = false;
  std::size_t streamed = 0;
};

namespace {

using State = SizeScan::State;

void add_size(State &s, std::int32_t size) { s.total += static_cast<std::uint32_t>(size); }

void add_stat_sizes(State &s, std::span<const StatRequest> stats) {
  for (const StatRequest &k : stats)
    if (k.error == 0) add_size(s, find_size(k.st));
}

void measure_one_by_one(State &s) {
  for (std::size_t i = 0; i < s.count; ++i) {
    ffblk fs;
    if (findfirst(s.names[i].c_str(), &fs, 0, &s.walk) == 0) add_size(s, fs.ff_fsize);
  }
}

// The final stats of the stream, made while the searches went on (and perhaps
// while the next batch was read): once all are done, their sizes are added.
void finish_stream(State &s) {
  if (!s.stream_open) return;
  s.pool.end_stat_stream();
  s.stream_open = false;
  add_stat_sizes(s, std::span(s.final_stats).first(s.streamed));
  s.streamed = 0;
}

// The final stats left so far in this batch, made: streamed, or in parallel
// now where the lookups were not seen to be CPU-bound.
void finish_final_stats(State &s, std::size_t found, bool streamed) {
  if (streamed) {
    s.pool.close_stat_stream(found);
    s.stream_open = true;
    s.streamed = found;
    return;
  }
  const std::span<StatRequest> stats = std::span(s.final_stats).first(found);
  s.pool.stat_in_parallel(stats);
  add_stat_sizes(s, stats);
}

// The pattern searches left since the searches began, then what they leave:
// their answers put back in the index, the sizes, and each pattern whose match
// by name is no regular file (or whose pattern an earlier line was searching)
// searched again by findfirst.
void finish_patterns(State &s, std::size_t pending) {
  const std::span<PatternSearch> out = std::span(s.patterns).first(pending);
  ScanDisk &disk = s.walk.disk();
  s.pool.look_up_in_parallel(pending, LookupCost::stat, [&](std::size_t i) {
    if (out[i].index != nullptr) out[i].index->search_pattern(out[i]);
    make_stat(disk, out[i].match);
  });
  for (const PatternSearch &p : out)
    if (p.index != nullptr) s.walk.index().answer_match(p);
  for (std::size_t i = 0; i < pending; ++i) {
    const PatternSearch &p = out[i];
    const bool no_match = p.index != nullptr && p.entry < 0;
    ffblk fs;
    if (p.match.error == 0 && S_ISREG(p.match.st.st_mode))
      add_size(s, find_size(p.match.st));
    else if (!no_match && findfirst(s.names[s.pattern_line[i]].c_str(), &fs, 0, &s.walk) == 0)
      add_size(s, fs.ff_fsize);
  }
}

// The host path of a name as written, for its stat beforehand; none for a
// pattern, which is never stat'ed as written.
void as_written_path(State &s, std::size_t i) {
  std::string &path = s.as_written[i].path;
  dos_syntax_to_host(s.names[i], path);
  if (has_wildcard(std::string_view(path).substr(last_component(path)))) path.clear();
}

// After the folders were walked: of the names from probed on, the stats still
// worth making as written, in parallel. The pool measures how its lookups wait
// by the first it is given, so only those go there.
void stat_asked_as_written(State &s, std::size_t probed) {
  std::vector<std::size_t> &asked = s.asked;
  asked.clear();
  for (std::size_t i = probed; i < s.count; ++i) {
    if (!s.ask[i]) {
      s.as_written[i].path.clear();
      continue;
    }
    as_written_path(s, i);
    asked.push_back(i);
  }
  ScanDisk &disk = s.walk.disk();
  s.pool.look_up_in_parallel(asked.size(), LookupCost::stat,
                             [&](std::size_t k) { make_stat(disk, s.as_written[asked[k]]); });
}

// The stats of the names as written beforehand, and the folders the searches
// are to read, read in parallel. The first names of a scan are stat'ed alone
// first: whether they waited decides how the folders are read.
void look_up_ahead(State &s, bool ask) {
  const std::size_t n = s.count;
  std::size_t probed = 0;
  if (ask && !s.pool.measured()) {
    probed = std::min(n, probe_names);
    for (std::size_t i = 0; i < probed; ++i) as_written_path(s, i);
    s.pool.stat_in_parallel(std::span(s.as_written).first(probed));
  }
  s.lookups_wait = s.lookups_wait || s.pool.lookups_wait();
  const std::span<const std::string> names = std::span(s.names).first(n);
  if (!s.lookups_wait) {
    if (ask) {
      for (std::size_t i = probed; i < n; ++i) as_written_path(s, i);
      s.pool.stat_in_parallel(std::span(s.as_written).subspan(probed, n - probed));
    }
    list_folders_ahead(names, s.walk, s.pool);
    return;
  }
  read_folders_in_batches(names, s.walk, s.pool, s.folder_batches, s.ask);
  stat_asked_as_written(s, probed);
  read_folders_of_misses(std::span(s.as_written).first(n), s.walk, s.pool, s.folder_batches);
}

// Where the searches of one batch stand.
struct Searches {
  std::size_t final_stats = 0;  // final stats left
  std::size_t patterns = 0;     // pattern searches left
  std::size_t answered = 0;     // searches that a stat made beforehand answered
  bool streamed = false;        // the final stats go to a stream
};

// Everything left so far made, before the index may start over.
void finish_left(State &s, Searches &at) {
  finish_final_stats(s, at.final_stats, at.streamed);
  finish_stream(s);
  at.final_stats = 0;
  at.streamed = false;
  finish_patterns(s, at.patterns);
  at.patterns = 0;
}

// The search of name i, what it finds added or what it leaves noted.
void search_name(State &s, std::size_t i, bool ask, Searches &at) {
  SearchHelp help{ask ? &s.as_written[i] : nullptr};
  ffblk fs;
  switch (find_step(s.names[i].c_str(), &fs, s.walk, help, s.final_stats[at.final_stats], s.patterns[at.patterns])) {
    case FindStep::found: add_size(s, fs.ff_fsize); break;
    case FindStep::final_stat_left:
      // Where lookups wait, the stats go to the pool together once the
      // searches are done, as many in parallel as that shows worth.
      if (++at.final_stats == 1 && !s.lookups_wait)
        at.streamed = s.pool.begin_stat_stream(std::span(s.final_stats).first(s.count));
      if (at.streamed) s.pool.publish_stats(at.final_stats);
      break;
    case FindStep::pattern_left: s.pattern_line[at.patterns++] = i; break;
    case FindStep::not_found: break;
  }
  if (help.made_before_used) ++at.answered;
}

void measure_in_parallel(State &s) {
  finish_stream(s);
  const std::size_t n = s.count;
  for (auto *v : {&s.as_written, &s.final_stats})
    if (v->size() < n) v->resize(n);
  if (s.patterns.size() < n) s.patterns.resize(n);
  if (s.pattern_line.size() < n) s.pattern_line.resize(n);
  look_up_ahead(s, s.ask_as_written);
  const bool ask = s.ask_as_written || s.lookups_wait;
  Searches at;
  for (std::size_t i = 0; i < n; ++i) {
    if (at.patterns > 0 && s.walk.index().full()) finish_left(s, at);
    search_name(s, i, ask, at);
  }
  s.ask_as_written = 2 * at.answered >= n;
  if (at.patterns == 0) {
    finish_final_stats(s, at.final_stats, at.streamed);
    return;  // a stream goes on while the next batch is read
  }
  finish_left(s, at);
}

void measure(State &s) {
  // On one core, with CPU-bound lookups, the batches after the first go one
  // name after another: in parallel would only add the batches' bookkeeping.
  if (s.in_parallel && !s.pool.adds_nothing()) {
    measure_in_parallel(s);
  } else {
    finish_stream(s);
    measure_one_by_one(s);
  }
  s.count = 0;
}

}  // namespace

SizeScan::SizeScan(ScanDisk &disk, const ScanSettings &settings) : state_(std::make_unique<State>(disk, settings)) {}

SizeScan::~SizeScan() = default;

void SizeScan::add(std::string_view dos_name) {
  State &s = *state_;
  if (s.names.size() <= s.count) s.names.emplace_back();
  s.names[s.count++] = dos_name.substr(0, dos_name.find('\0'));  // a name ends at a zero, as a C string does
  if (s.count < (s.batches == 0 ? names_a_batch : names_a_later_batch)) return;
  ++s.batches;
  // A list this long is measured in parallel from here on.
  if (s.settings.pool_use != PoolUse::off) s.in_parallel = true;
  measure(s);
}

std::uint32_t SizeScan::total() {
  State &s = *state_;
  measure(s);
  finish_stream(s);
  return s.total;
}

NameSearch::NameSearch(ScanDisk &disk) : walk_(std::make_unique<PathWalk>(disk)) {}

NameSearch::~NameSearch() = default;

bool NameSearch::finds(const std::string &dos_name, std::int32_t *size) {
  ffblk found;
  if (findfirst(dos_name.c_str(), &found, 0, walk_.get()) != 0) return false;
  if (size != nullptr) *size = found.ff_fsize;
  return true;
}
