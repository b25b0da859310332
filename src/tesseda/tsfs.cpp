// The total size of the source files that the track file names.
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos_find.h"
#include "platform/dos_path.h"
#include "platform/folder_rounds.h"
#include "platform/lookup_pool.h"
#include "platform/text_file.h"
#include "tesseda/tesseda.h"

namespace {

constexpr int window = 256;     // positions 0 to 255 are scanned
constexpr int read_size = 255;  // so one read stores at most 254 characters

// Positions 0 to 255 classified: a name character before any "/" makes an entry.
// Once one is met nothing later can undo it, so the walk ends there.
bool is_entry(const char *buffer) {
  for (int f = 0; f < window; ++f) {
    if (is_dos_file_char(buffer[f])) return true;
    if (buffer[f] == '/') return false;
  }
  return false;
}

// The name starts at the first name character and ends before the first ";"
// after it; without one it runs to the end of the text read, line feed included.
char *entry_name(char *buffer) {
  int c = 0;
  char *buf_ptr = buffer;
  while (c < window && !is_dos_file_char(*buf_ptr)) {
    ++c;
    ++buf_ptr;
  }
  if (auto *end = static_cast<char *>(std::memchr(buf_ptr, ';', std::size_t(window - c)))) *end = '\0';
  return buf_ptr;
}

// Names are gathered until this many, then measured together. A track file
// that never fills one batch is measured line by line, with no thread made.
constexpr std::size_t names_a_batch = 1024;
// The batches after the first are larger: each hands the pool's threads more
// folders to read at once, and wakes them less often.
constexpr std::size_t names_a_later_batch = 4096;
constexpr std::size_t no_line = SIZE_MAX;
// The names of the first batch stat'ed alone as written, to tell whether the
// lookups wait (a share) or compute.
constexpr std::size_t probe_names = 4;

// The state of one scan. The folders read are dropped at its end, so the next
// scan sees the tree as it is then.
struct Scan {
  FolderIndex index;
  LookupPool pool;
  std::uint32_t total_size = 0;  // wraps modulo 2^32 as the record's field does
  std::vector<std::string> names;  // the batch's names, storage kept from batch to batch
  std::size_t count = 0;
  std::size_t batches = 0;  // full batches measured so far
  // The stats that end a search of a name, streamed to the pool's threads as
  // they are found; and the patterns' searches in folders already read, made
  // side by side once the batch's searches are done.
  std::vector<KnownStat> as_written, after_search, pattern_search;
  // Of each pattern search, the line whose pattern it tries, or no_line.
  std::vector<std::size_t> pattern_line;
  bool side_by_side = pool_use() == PoolUse::on || pool_use() == PoolUse::waiting;
  // Whether stats of the names as written answer the searches: over a tree in
  // the track file's own case they do, over one in other capitals hardly ever.
  bool ask_as_written = true;
  // The lookups were seen to wait: from then on each batch's folders are read
  // in rounds before its names are searched, and only the names whose folders
  // were not listed are stat'ed as written.
  bool lookups_wait = false;
  std::vector<char> ask;  // of each name of the batch, whether it is stat'ed as written
  FolderRounds rounds;
  std::vector<KnownStat> asked;  // the stats of those names, made side by side
  // A stream of after_search's first streamed stats is still under way.
  bool stream_open = false;
  std::size_t streamed = 0;
};

void add_size(Scan &scan, std::int32_t size) { scan.total_size += static_cast<std::uint32_t>(size); }

void measure_line_by_line(Scan &scan) {
  for (std::size_t i = 0; i < scan.count; ++i) {
    ffblk fs;
    if (findfirst(scan.names[i].c_str(), &fs, 0, &scan.index) == 0) add_size(scan, fs.ff_fsize);
  }
}

// The stats of the stream, made while the searches went on (and perhaps while
// the next batch was read): once all are done, their sizes are added.
void finish_stream(Scan &scan) {
  if (!scan.stream_open) return;
  end_stat_stream(scan.pool);
  scan.stream_open = false;
  for (std::size_t i = 0; i < scan.streamed; ++i)
    if (scan.after_search[i].error == 0) add_size(scan, find_size(scan.after_search[i].st));
  scan.streamed = 0;
}

// The stats found so far in this batch, made: streamed, or side by side now
// where the lookups did not show that they compute.
void finish_found(Scan &scan, std::size_t found, bool streamed) {
  if (streamed) {
    close_stat_stream(scan.pool, found);
    scan.stream_open = true;
    scan.streamed = found;
    return;
  }
  stat_side_by_side(scan.pool, std::span(scan.after_search).first(found));
  for (std::size_t i = 0; i < found; ++i)
    if (scan.after_search[i].error == 0) add_size(scan, find_size(scan.after_search[i].st));
}

// The patterns' searches handed out since the searches began, then what they
// leave: their answers kept (in the order of the lines, as line by line), the
// sizes, and each pattern line whose match by name is no regular file (or
// whose pattern an earlier line was searching) searched again alone.
void finish_pending(Scan &scan, std::size_t pending) {
  FolderIndex &index = scan.index;
  const KnownStat *known = index.known;
  index.known = nullptr;
  const std::span<KnownStat> after = std::span(scan.pattern_search).first(pending);
  stat_side_by_side(scan.pool, after);
  for (const KnownStat &k : after)
    if (k.index != nullptr) answer_match(index, k.folder, k.answer, k.entry);
  for (std::size_t i = 0; i < pending; ++i) {
    const KnownStat &k = after[i];
    if (k.error == 0 && S_ISREG(k.st.st_mode)) {
      add_size(scan, find_size(k.st));
    } else if (scan.pattern_line[i] != no_line && !(k.index != nullptr && k.entry < 0)) {
      ffblk fs;
      if (findfirst(scan.names[scan.pattern_line[i]].c_str(), &fs, 0, &index) == 0) add_size(scan, fs.ff_fsize);
    }
  }
  index.known = known;
}

// The host path of a name as written, for its stat beforehand; none for a
// pattern, which is never stat'ed as written.
void as_written_path(Scan &scan, std::size_t i) {
  std::string &path = scan.as_written[i].path;
  dos_syntax_to_host(scan.names[i], path);
  if (path.find_first_of("*?", last_slash(path) + 1) != std::string::npos) path.clear();
}

// The stats of the names as written beforehand, and the folders the searches
// are to read, read side by side. The first names of a scan are stat'ed alone
// first: whether they waited decides how the folders are read.
void look_up_ahead(Scan &scan, bool ask) {
  const std::size_t n = scan.count;
  std::size_t probed = 0;
  if (ask && !pool_measured(scan.pool)) {
    probed = std::min(n, probe_names);
    for (std::size_t i = 0; i < probed; ++i) as_written_path(scan, i);
    stat_side_by_side(scan.pool, std::span(scan.as_written).first(probed));
  }
  scan.lookups_wait = scan.lookups_wait || lookups_wait(scan.pool);
  const std::span<const std::string> names = std::span(scan.names).first(n);
  if (!scan.lookups_wait) {
    if (ask) {
      for (std::size_t i = probed; i < n; ++i) as_written_path(scan, i);
      stat_side_by_side(scan.pool, std::span(scan.as_written).subspan(probed, n - probed));
    }
    list_folders_ahead(names, scan.index, scan.pool);
    return;
  }
  read_folders_in_rounds(names, scan.index, scan.pool, scan.rounds, scan.ask);
  // Only the stats still worth making go to the pool, which measures how its
  // lookups wait by the first it is given: each moved there and back again.
  std::vector<KnownStat> &asked = scan.asked;
  std::size_t count = 0;
  for (std::size_t i = probed; i < n; ++i) {
    if (!scan.ask[i]) {
      scan.as_written[i].path.clear();
      continue;
    }
    as_written_path(scan, i);
    if (asked.size() <= count) asked.emplace_back();
    std::swap(asked[count++], scan.as_written[i]);
  }
  stat_side_by_side(scan.pool, std::span(asked).first(count));
  for (std::size_t i = n; i-- > probed;)
    if (scan.ask[i]) std::swap(asked[--count], scan.as_written[i]);
  read_folders_of_misses(std::span(scan.as_written).first(n), scan.index, scan.pool, scan.rounds);
}

// Each name's search in the order of the lines, as line by line; only the
// stats whose answers decide nothing that follows are made side by side: those
// of the names as written, made before the searches (which take them as
// answered), and those that end a search, streamed while the searches go on.
// A pattern's search in a folder already read is made side by side too, with
// the stat of its match, once the stream is done: the pool does one thing at a
// time, and those searches read the index, which is never dropped under them.
void measure_side_by_side(Scan &scan) {
  finish_stream(scan);
  const std::size_t n = scan.count;
  if (scan.as_written.size() < n) scan.as_written.resize(n);
  if (scan.after_search.size() < n) scan.after_search.resize(n);
  if (scan.pattern_search.size() < n) scan.pattern_search.resize(n);
  if (scan.pattern_line.size() < n) scan.pattern_line.resize(n);
  look_up_ahead(scan, scan.ask_as_written);
  const bool ask = scan.ask_as_written || scan.lookups_wait;
  FolderIndex &index = scan.index;
  std::size_t found = 0, pending = 0, answered = 0;
  bool streamed = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (pending > 0 && index_full(index)) {
      finish_found(scan, found, streamed);
      finish_stream(scan);
      found = 0;
      streamed = false;
      finish_pending(scan, pending);
      pending = 0;
    }
    index.known = ask ? &scan.as_written[i] : nullptr;
    index.known_used = false;
    ffblk fs;
    // Written in the stream's next place, not yet published; a pattern's
    // search moves on to its own list.
    KnownStat &after = scan.after_search[found];
    switch (findfirst_step(scan.names[i].c_str(), &fs, index, after)) {
      case FindStep::found: add_size(scan, fs.ff_fsize); break;
      case FindStep::found_after_stat:
        // Where lookups wait, the stats go to the pool together once the
        // searches are done, as many side by side as that shows worth.
        if (++found == 1 && !scan.lookups_wait)
          streamed = begin_stat_stream(scan.pool, std::span(scan.after_search).first(n));
        if (streamed) publish_stats(scan.pool, found);
        break;
      case FindStep::search_again:
        after.path.clear();  // nothing to stat: only the search again
        [[fallthrough]];
      case FindStep::match_after_stat:
      case FindStep::match_after_search:
        std::swap(after, scan.pattern_search[pending]);
        scan.pattern_line[pending++] = i;
        break;
      case FindStep::not_found: break;
    }
    if (index.known_used) ++answered;
  }
  index.known = nullptr;
  scan.ask_as_written = 2 * answered >= n;
  finish_found(scan, found, streamed);
  if (pending == 0) return;  // the stream goes on while the next batch is read
  finish_stream(scan);
  finish_pending(scan, pending);
}

void measure(Scan &scan) {
  // On one core, with lookups that compute, the batches after the first go
  // line by line: side by side would only add the rounds' bookkeeping.
  if (scan.side_by_side && !pool_adds_nothing(scan.pool)) {
    measure_side_by_side(scan);
  } else {
    finish_stream(scan);
    measure_line_by_line(scan);
  }
  scan.count = 0;
}

void gather(Scan &scan, const char *name) {
  if (scan.names.size() <= scan.count) scan.names.emplace_back();
  scan.names[scan.count++] = name;
  if (scan.count < (scan.batches == 0 ? names_a_batch : names_a_later_batch)) return;
  ++scan.batches;
  // A track file this large is measured side by side from here on.
  if (pool_use() != PoolUse::off) scan.side_by_side = true;
  measure(scan);
}

}  // namespace

std::int32_t tsfs() {
  if (file.track == 0) return 0;
  char buffer[300];
  std::memset(buffer, ' ', window);
  buffer[window] = '\0';
  TextFile file_ptr;
  if (!text_open(file_ptr, file.track_name)) return 0;
  Scan scan;
  while (text_gets(file_ptr, buffer, read_size)) {
    if (is_entry(buffer)) gather(scan, entry_name(buffer));
    std::memset(buffer, ' ', read_size);
  }
  text_close(file_ptr);
  measure(scan);
  finish_stream(scan);
  return static_cast<std::int32_t>(scan.total_size);
}

int is_dos_file_char(char c) {
  const signed char s = static_cast<signed char>(c);
  if (s >= '0' && s <= '9') return 1;
  if ((s >= 'A' && s <= 'Z') || (s >= 'a' && s <= 'z')) return 1;
  if ((s >= '#' && s <= '$') || (s >= '&' && s <= ')') || (s >= '^' && s <= '`')) return 1;
  switch (s) {
    case '!': case '-': case '@': case '{': case '}': case '~': return 1;
    default: return 0;
  }
}
