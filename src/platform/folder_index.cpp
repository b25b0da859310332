// The folders read during one scan, each read once and kept with a hash of
// the names without case; their byte order and their order without case are
// made only when a pattern or names differing only in case need them.
#include "platform/folder_index.h"

#include "platform/platform.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <span>

#include "platform/disk.h"

namespace {

// Far above what a tree of a million names needs; past it the index starts over.
constexpr std::size_t max_bytes_held = std::size_t{64} << 20;
// Folders held open at most: a track file names the files of one folder in a row.
constexpr std::size_t max_held_folders = 8;

// ASCII lower case of every byte, by table: the index folds each name it holds
// and each name it is asked for.
constexpr std::array<unsigned char, 256> lower_table = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c) t[std::size_t(c)] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return t;
}();

unsigned char ascii_lower(unsigned char c) { return lower_table[c]; }

// Byte order of the two names without regard to ASCII case.
int compare_folded(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = ascii_lower(static_cast<unsigned char>(a[i]));
    const unsigned char y = ascii_lower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Eight bytes of s from at as one word, the bytes past its end zero.
// Byte order without regard to ASCII case of the two names read backwards, from
// their last bytes: names that end alike stand together.
int compare_folded_from_end(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 1; i <= n; ++i) {
    const unsigned char x = ascii_lower(static_cast<unsigned char>(a[a.size() - i]));
    const unsigned char y = ascii_lower(static_cast<unsigned char>(b[b.size() - i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::uint64_t word_at(std::string_view s, std::size_t at) {
  std::uint64_t w = 0;
  std::memcpy(&w, s.data() + at, std::min<std::size_t>(8, s.size() - at));
  return w;
}

// The eight bytes of a word in ASCII lower case at once: a name is folded a
// word at a time at each lookup.
std::uint64_t folded_word(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  const std::uint64_t low7 = w & (0x7F * ones);  // no byte carries into the next below
  const std::uint64_t above_z = low7 + (0x80 - 'Z' - 1) * ones;  // top bit: the byte is past 'Z'
  const std::uint64_t from_a = low7 + (0x80 - 'A') * ones;       // top bit: the byte is 'A' or past
  const std::uint64_t upper = from_a & ~above_z & ~w & (0x80 * ones);
  return w | (upper >> 2);
}

bool equal_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t at = 0; at < a.size(); at += 8)
    if (folded_word(word_at(a, at)) != folded_word(word_at(b, at))) return false;
  return true;
}

std::uint32_t hash_folded(std::string_view s) {
  std::uint64_t h = s.size();
  for (std::size_t at = 0; at < s.size(); at += 8) h = (h ^ folded_word(word_at(s, at))) * 0x9E3779B97F4A7C15u;
  // The slots are taken from the low bits: every byte of the name must reach them.
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93u;
  h ^= h >> 32;
  return static_cast<std::uint32_t>(h);
}

unsigned char entry_type(const Folder &f, std::uint32_t entry) {
  return static_cast<unsigned char>(f.bytes[f.name_at[entry] - 2]);
}

std::string_view name_of(const Folder &f, std::uint32_t entry) {
  const std::uint32_t at = f.name_at[entry];
  return {f.bytes.data() + at, static_cast<unsigned char>(f.bytes[at - 1])};
}

// Reads the listing into bytes and name_at, in the folder's own order. A read
// that fails leaves the folder not listed: a part of its names would tell of
// the others that they are not there.
void read_names(int fd, Folder &f) {
  // One buffer a thread, made when the thread first reads a folder: held in the
  // thread's own storage it would be cleared at the start of every run, also of
  // one that reads no folder.
  struct alignas(dirent64) Listing {
    std::array<char, 32768> bytes;
  };
  thread_local std::unique_ptr<Listing> listing;
  if (!listing) listing = std::make_unique_for_overwrite<Listing>();
  std::span<char> buffer(listing->bytes);
  long got;
  while ((got = disk().read_folder(fd, buffer)) > 0) {
    for (long at = 0; at < got;) {
      const auto *e = reinterpret_cast<const dirent64 *>(buffer.data() + at);
      at += e->d_reclen;
      const std::size_t length = std::strlen(e->d_name);
      if (length > 255) continue;  // longer than a name on the host's own file systems
      f.bytes.push_back(static_cast<char>(e->d_type));
      f.bytes.push_back(static_cast<char>(length));
      f.name_at.push_back(static_cast<std::uint32_t>(f.bytes.size()));
      f.bytes.append(e->d_name, length);
      f.bytes.push_back('\0');
    }
  }
  if (got < 0) {
    f.listed = false;
    f.bytes.clear();
    f.name_at.clear();
  }
  f.bytes.shrink_to_fit();
  f.name_at.shrink_to_fit();
}

constexpr std::uint32_t has_variants = 0x80000000u;  // in a slot: other entries differ only in case

bool byte_order_less(const Folder &f, std::uint32_t a, std::uint32_t b) {
  return std::strcmp(f.bytes.data() + f.name_at[a], f.bytes.data() + f.name_at[b]) < 0;
}

// The entries in byte order of their names, made once when first needed: the
// entries themselves stay in the folder's own order.
void make_byte_order(Folder &f) {
  if (f.by_bytes.size() == f.name_at.size()) return;
  f.by_bytes.resize(f.name_at.size());
  for (std::uint32_t e = 0; e < f.by_bytes.size(); ++e) f.by_bytes[e] = e;
  std::sort(f.by_bytes.begin(), f.by_bytes.end(),
            [&f](std::uint32_t a, std::uint32_t b) { return byte_order_less(f, a, b); });
}

// The hash of the names without case: one slot for each name without case,
// holding the first of its entries in byte order. A folder with names that
// differ only in case gets its byte order at once, to find the one written.
void build_lookup(Folder &f) {
  const std::uint32_t count = static_cast<std::uint32_t>(f.name_at.size());
  std::size_t size = 8;
  while (size < 2 * std::size_t{count}) size *= 2;
  f.slots.assign(size, 0);
  bool variants = false;
  for (std::uint32_t e = 0; e < count; ++e) {
    const std::string_view name = name_of(f, e);
    std::size_t h = hash_folded(name) & (size - 1);
    while (f.slots[h] != 0 && !equal_folded(name_of(f, (f.slots[h] & ~has_variants) - 1), name))
      h = (h + 1) & (size - 1);
    if (f.slots[h] == 0) {
      f.slots[h] = e + 1;
      continue;
    }
    variants = true;
    if (byte_order_less(f, e, (f.slots[h] & ~has_variants) - 1)) f.slots[h] = e + 1;
    f.slots[h] |= has_variants;
  }
  if (variants) make_byte_order(f);
}

// The first eight bytes of a name without case as one number, the first byte
// the highest, so that numbers order as compare_folded orders those bytes (a
// shorter name is padded with zeros, which no name holds).
std::uint64_t start_key(std::string_view s) { return __builtin_bswap64(folded_word(word_at(s, 0))); }

// The same of the last eight bytes read from the end: the last byte the highest.
std::uint64_t end_key(std::string_view s) {
  const std::size_t n = std::min<std::size_t>(8, s.size());
  std::uint64_t w = 0;
  std::memcpy(reinterpret_cast<char *>(&w) + (8 - n), s.data() + (s.size() - n), n);
  return folded_word(w);
}

// One order of a folder's entries, with the key of each name beside it.
struct Order {
  const std::vector<std::uint32_t> &entries;
  const std::vector<std::uint64_t> &keys;
};

// The entries sorted by a comparison of their names, made once when first
// needed. The keys order most names by themselves; only equal keys compare names.
template <typename Compare, typename Key>
Order entries_in_order(FolderIndex &index, Folder &f, std::vector<std::uint32_t> &order,
                       std::vector<std::uint64_t> &keys, Compare compare, Key key_of) {
  if (order.size() == f.name_at.size()) return {order, keys};
  std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed(f.name_at.size());
  for (std::uint32_t e = 0; e < keyed.size(); ++e) keyed[e] = {key_of(name_of(f, e)), e};
  std::sort(keyed.begin(), keyed.end(), [&f, compare](const auto &a, const auto &b) {
    if (a.first != b.first) return a.first < b.first;
    return compare(name_of(f, a.second), name_of(f, b.second)) < 0;
  });
  order.resize(keyed.size());
  keys.resize(keyed.size());
  for (std::size_t i = 0; i < keyed.size(); ++i) {
    keys[i] = keyed[i].first;
    order[i] = keyed[i].second;
  }
  index.bytes_held += 12 * order.size();
  return {order, keys};
}

// The entries in order of their names without case.
Order fold_order(FolderIndex &index, Folder &f) {
  return entries_in_order(index, f, f.by_fold, f.by_fold_keys, compare_folded, start_key);
}

// The same with the names read from their ends.
Order fold_end_order(FolderIndex &index, Folder &f) {
  return entries_in_order(index, f, f.by_fold_end, f.by_fold_end_keys, compare_folded_from_end, end_key);
}

std::size_t bytes_of(const Folder &f) {
  return sizeof f + f.bytes.capacity() +
         4 * (f.name_at.capacity() + f.slots.capacity() + f.by_bytes.capacity());
}

// The regular file that an entry is, with *st filled. Without st, an entry
// that may be one by its type alone: its stat is the caller's.
bool is_regular(const Folder &f, std::uint32_t entry, const std::string &dir, struct stat *st) {
  const unsigned char type = entry_type(f, entry);
  if (type != DT_REG && type != DT_LNK && type != DT_UNKNOWN) return false;
  if (st == nullptr) return true;
  return stat_entry(f, static_cast<int>(entry), dir, st) && S_ISREG(st->st_mode);
}

// A shell pattern without regard to case: "*" any run of characters, "?" any one.
bool pattern_matches(std::string_view pat, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pat.size() && pat[p] == '*') {
      star = p++;
      star_n = n;
    } else if (p < pat.size() &&
               (pat[p] == '?' || ascii_lower(static_cast<unsigned char>(pat[p])) ==
                                     ascii_lower(static_cast<unsigned char>(name[n])))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

bool wildcard_matches(std::string_view pat, std::string_view name) {
  if (name.empty() || (name[0] == '.' && pat[0] != '.')) return false;
  if (pat == "*.*") return true;
  return pattern_matches(pat, name);
}

// The names of one run of an order (those that compare equal to the pattern's
// fixed part), the pattern tried on each; of those it takes, the first in byte
// order that is a regular file. The keys find the run, or for a fixed part
// longer than a key the stretch it lies in, without reading any name.
template <typename Compare, typename Key>
int first_in_run(const Folder &f, const std::string &dir, std::string_view pat, std::string_view fixed,
                 Order order, Compare compare, Key key_of, struct stat *st) {
  const std::size_t key_bytes = std::min<std::size_t>(8, fixed.size());
  const std::uint64_t mask = ~std::uint64_t{0} << (8 * (8 - key_bytes));
  const std::uint64_t want = key_of(fixed) & mask;
  const auto key_from = std::lower_bound(order.keys.begin(), order.keys.end(), want,
                                         [mask](std::uint64_t k, std::uint64_t w) { return (k & mask) < w; });
  const auto key_to = std::upper_bound(key_from, order.keys.end(), want,
                                       [mask](std::uint64_t w, std::uint64_t k) { return w < (k & mask); });
  auto it = order.entries.begin() + (key_from - order.keys.begin());
  auto end = order.entries.begin() + (key_to - order.keys.begin());
  if (fixed.size() > key_bytes)
    it = std::lower_bound(it, end, fixed, [&f, compare](std::uint32_t e, std::string_view s) {
      return compare(name_of(f, e), s) < 0;
    });
  thread_local std::vector<std::uint32_t> matches;
  matches.clear();
  for (; it != end && compare(name_of(f, *it), fixed) == 0; ++it)
    if (wildcard_matches(pat, name_of(f, *it))) matches.push_back(*it);
  std::sort(matches.begin(), matches.end(),
            [&f](std::uint32_t a, std::uint32_t b) { return byte_order_less(f, a, b); });
  for (std::uint32_t e : matches)
    if (is_regular(f, e, dir, st)) return static_cast<int>(e);
  return -1;
}

// A name's first size bytes without case, against the fixed start of a pattern.
int compare_start(std::string_view name, std::string_view start) {
  return compare_folded(name.substr(0, start.size()), start);
}

// A name's last bytes without case, against the fixed end of a pattern.
int compare_end(std::string_view name, std::string_view end) {
  return compare_folded_from_end(name.substr(name.size() - std::min(name.size(), end.size())), end);
}

// A pattern's fixed start and end: the characters before its first wildcard
// and after its last.
std::pair<std::string_view, std::string_view> fixed_parts(std::string_view pattern) {
  return {pattern.substr(0, pattern.find_first_of("*?")), pattern.substr(pattern.find_last_of("*?") + 1)};
}

// Makes the order that the search of a pattern walks, unless it was made.
void make_order_for(FolderIndex &index, Folder &f, std::string_view pattern) {
  const auto [start, end] = fixed_parts(pattern);
  if (!start.empty()) {
    fold_order(index, f);
  } else if (!end.empty()) {
    fold_end_order(index, f);
  } else if (f.by_bytes.size() != f.name_at.size()) {
    make_byte_order(f);
    index.bytes_held += 4 * f.by_bytes.size();
  }
}

// The search of a pattern over the order make_order_for made; it only reads
// the folder. A pattern that starts with fixed characters only looks at the
// names that start with them without regard to case: one run of the order
// without case. One that ends in fixed characters ("*g00042.c") looks only at
// the names that end in them: one run of the order read from the ends. So each
// line costs a search, not a walk of the whole folder. Without either the names
// are tried in byte order, and the first one that matches and is a regular file
// ends the search.
int search_match(const Folder &f, const std::string &dir, std::string_view pattern, struct stat *st) {
  const auto [start, end] = fixed_parts(pattern);
  if (!start.empty())
    return first_in_run(f, dir, pattern, start, {f.by_fold, f.by_fold_keys}, compare_start, start_key, st);
  if (!end.empty())
    return first_in_run(f, dir, pattern, end, {f.by_fold_end, f.by_fold_end_keys}, compare_end, end_key, st);
  for (std::uint32_t e : f.by_bytes)
    if (wildcard_matches(pattern, name_of(f, e)) && is_regular(f, e, dir, st)) return static_cast<int>(e);
  return -1;
}

// The number of a pattern the folder was asked for, or -1.
int find_asked(const Folder &f, std::string_view pattern, std::uint32_t hash) {
  if (f.asked_slots.empty()) return -1;
  const std::size_t mask = f.asked_slots.size() - 1;
  for (std::size_t h = hash & mask; f.asked_slots[h] != 0; h = (h + 1) & mask) {
    const Folder::Asked &a = f.asked[f.asked_slots[h] - 1];
    if (a.hash == hash && equal_folded(std::string_view(f.asked_bytes).substr(a.at, a.size), pattern))
      return static_cast<int>(f.asked_slots[h] - 1);
  }
  return -1;
}

// A pattern's answer kept for the rest of the scan; its number, or -1 when
// the folder keeps no more. Patterns are kept as many as the folder has names
// at most: the index grows with the folders it read, not with the lines of the
// track file.
int add_asked(FolderIndex &index, Folder &f, std::string_view pattern, std::uint32_t hash, int entry) {
  if (f.asked.size() > f.name_at.size()) return -1;
  if (2 * (f.asked.size() + 1) > f.asked_slots.size()) {
    f.asked_slots.assign(std::max<std::size_t>(16, 2 * f.asked_slots.size()), 0);
    const std::size_t mask = f.asked_slots.size() - 1;
    for (std::uint32_t n = 0; n < f.asked.size(); ++n) {
      std::size_t h = f.asked[n].hash & mask;
      while (f.asked_slots[h] != 0) h = (h + 1) & mask;
      f.asked_slots[h] = n + 1;
    }
  }
  const std::size_t mask = f.asked_slots.size() - 1;
  std::size_t h = hash & mask;
  while (f.asked_slots[h] != 0) h = (h + 1) & mask;
  const std::uint32_t number = static_cast<std::uint32_t>(f.asked.size());
  f.asked.push_back({hash, static_cast<std::uint32_t>(f.asked_bytes.size()),
                     static_cast<std::uint32_t>(pattern.size()), entry});
  f.asked_bytes += pattern;
  f.asked_slots[h] = number + 1;
  index.bytes_held += sizeof(Folder::Asked) + 2 * sizeof(std::uint32_t) + pattern.size();
  return static_cast<int>(number);
}

}  // namespace

std::uint64_t folder_reads() { return platform().scan.listings_read; }

std::size_t held_folders_limit() {
  // Never more than a sixteenth of the descriptors the process may open.
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  return static_cast<std::size_t>(std::min<rlim_t>(max_held_folders, limit.rlim_cur / 16));
}

HeldFolders::HeldFolders(HeldFolders &&other) noexcept
    : open(std::move(other.open)), next(other.next), limit(other.limit) {
  other.open.clear();
}

// The descriptors held before go with other, which closes them.
HeldFolders &HeldFolders::operator=(HeldFolders &&other) noexcept {
  std::swap(open, other.open);
  std::swap(next, other.next);
  std::swap(limit, other.limit);
  return *this;
}

HeldFolders::~HeldFolders() {
  for (const auto &[folder, fd] : open) disk().close_read(fd);
}

int known_folder(const FolderIndex &index, const std::string &path) {
  if (path.empty()) return index.current;
  if (path.size() == 1 && path[0] == '/') return index.root;
  const auto it = index.at_path.find(path);
  return it == index.at_path.end() ? -1 : it->second;
}

namespace {

int remember(FolderIndex &index, const std::string &path, int folder) {
  if (path.empty()) index.current = folder;
  else if (path == "/") index.root = folder;
  else index.at_path[path] = folder;
  return folder;
}

}  // namespace

namespace {

// Keeps the folder's descriptor open, giving up the oldest one held when all
// are taken.
void hold(FolderIndex &index, int folder, int fd) {
  HeldFolders &held = index.held;
  if (held.open.empty()) held.limit = held_folders_limit();
  if (held.limit == 0) {
    disk().close_read(fd);
    return;
  }
  if (held.open.size() < held.limit) {
    held.open.emplace_back(folder, fd);
  } else {
    auto &[oldest, oldest_fd] = held.open[held.next];
    disk().close_read(oldest_fd);
    index.folders[static_cast<std::size_t>(oldest)].fd = -1;
    held.open[held.next] = {folder, fd};
    held.next = (held.next + 1) % held.limit;
  }
  index.folders[static_cast<std::size_t>(folder)].fd = fd;
}

}  // namespace

int folder_at(FolderIndex &index, const std::string &path) {
  const int known = known_folder(index, path);
  if (known >= 0) return known;
  index.bytes_held += sizeof(std::string) + 32 + path.size();
  const int number = static_cast<int>(index.folders.size());
  const int fd = disk().open_folder(path);
  struct stat st;
  if (fd >= 0 && disk().stat_open(fd, &st)) {
    const auto [it, added] = index.at_inode.try_emplace({st.st_dev, st.st_ino}, number);
    if (!added) {
      disk().close_read(fd);
      return remember(index, path, it->second);
    }
  }
  Folder &f = index.folders.emplace_back();
  if (fd >= 0) {
    ++platform().scan.listings_read;
    f.listed = true;
    read_names(fd, f);
    build_lookup(f);
    hold(index, number, fd);
  }
  index.bytes_held += bytes_of(index.folders.back());
  return remember(index, path, number);
}

void read_folder_ahead(const FolderIndex &index, FoldersAheadRound &round, FolderAhead &ahead) {
  const int fd = disk().open_folder(ahead.path);
  if (fd < 0) {
    ahead.open_error = errno;
    return;  // kept as empty, as folder_at keeps it
  }
  struct stat st;
  if (disk().stat_open(fd, &st)) {
    ahead.opened = true;
    ahead.dev = st.st_dev;
    ahead.ino = st.st_ino;
    bool read_before = index.at_inode.contains({st.st_dev, st.st_ino});
    if (!read_before) {
      std::lock_guard lock(round.mutex);
      const std::pair<dev_t, ino_t> key{st.st_dev, st.st_ino};
      read_before = std::find(round.claimed.begin(), round.claimed.end(), key) != round.claimed.end();
      if (!read_before) round.claimed.push_back(key);
      ahead.read_by_other = read_before;
    }
    if (read_before) {
      disk().close_read(fd);
      return;
    }
  }
  ahead.folder.listed = true;
  read_names(fd, ahead.folder);
  build_lookup(ahead.folder);
  disk().close_read(fd);
}

int take_folder_ahead(FolderIndex &index, FolderAhead &ahead) {
  if (ahead.folder.listed) ++platform().scan.listings_read;  // read, whether kept or not
  const int known = known_folder(index, ahead.path);
  if (known >= 0) return known;
  index.bytes_held += sizeof(std::string) + 32 + ahead.path.size();
  const int number = static_cast<int>(index.folders.size());
  if (ahead.opened) {
    const auto [it, added] = index.at_inode.try_emplace({ahead.dev, ahead.ino}, number);
    if (!added) return remember(index, ahead.path, it->second);
  }
  index.folders.push_back(std::move(ahead.folder));
  index.bytes_held += bytes_of(index.folders.back());
  return remember(index, ahead.path, number);
}

void forget_if_full(FolderIndex &index) {
  if (index_full(index)) index = FolderIndex{};
}

std::string_view entry_name(const Folder &folder, int entry) {
  return name_of(folder, static_cast<std::uint32_t>(entry));
}

bool entry_may_be_folder(const Folder &folder, int entry) {
  const unsigned char type = entry_type(folder, static_cast<std::uint32_t>(entry));
  return type == DT_DIR || type == DT_LNK || type == DT_UNKNOWN;
}

bool stat_entry(const Folder &folder, int entry, std::string_view dir, struct stat *st) {
  const std::string_view name = name_of(folder, static_cast<std::uint32_t>(entry));
  // By its name alone only where the whole path would reach the same file: no
  // link to follow at its end (the host bounds the links one path follows) and
  // a path not too long for the host.
  const unsigned char type = entry_type(folder, static_cast<std::uint32_t>(entry));
  if (folder.fd >= 0 && type != DT_LNK && type != DT_UNKNOWN && dir.size() + 1 + name.size() < PATH_MAX)
    return disk().stat_in_folder(folder.fd, name.data(), st);
  thread_local std::string path;
  path = dir;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return disk().stat_path(path, st);
}

int entry_ignoring_case(const Folder &f, std::string_view name) {
  if (f.slots.empty()) return -1;
  const std::size_t mask = f.slots.size() - 1;
  std::size_t h = hash_folded(name) & mask;
  while (f.slots[h] != 0 && !equal_folded(name_of(f, (f.slots[h] & ~has_variants) - 1), name))
    h = (h + 1) & mask;
  if (f.slots[h] == 0) return -1;
  const std::uint32_t first = (f.slots[h] & ~has_variants) - 1;
  if ((f.slots[h] & has_variants) == 0 || name_of(f, first) == name) return static_cast<int>(first);
  // The name as written, when it is one of the variants, is found in byte order.
  const char *base = f.bytes.data();
  const std::string key(name);
  const auto it = std::lower_bound(f.by_bytes.begin(), f.by_bytes.end(), key,
                                   [&f, base](std::uint32_t e, const std::string &k) {
                                     return std::strcmp(base + f.name_at[e], k.c_str()) < 0;
                                   });
  if (it != f.by_bytes.end() && key == base + f.name_at[*it]) return static_cast<int>(*it);
  return static_cast<int>(first);
}

int child_folder(FolderIndex &index, int folder, int entry, const std::string &path) {
  Folder &f = index.folders[static_cast<std::size_t>(folder)];
  if (f.child.empty()) {
    f.child.assign(f.name_at.size(), -1);
    index.bytes_held += 4 * f.child.size();
  }
  std::int32_t &child = f.child[static_cast<std::size_t>(entry)];
  if (child < 0) child = known_folder(index, path);
  return child;
}

int first_regular_match(FolderIndex &index, int folder, const std::string &dir,
                        std::string_view pattern, struct stat *st) {
  Folder &f = index.folders[static_cast<std::size_t>(folder)];
  const std::uint32_t hash = hash_folded(pattern);
  const int known = find_asked(f, pattern, hash);
  if (known >= 0) {
    const int e = f.asked[static_cast<std::size_t>(known)].entry;
    if (e == -1 || (e >= 0 && is_regular(f, static_cast<std::uint32_t>(e), dir, st))) return e;
  }
  make_order_for(index, f, pattern);
  const int found = search_match(f, dir, pattern, st);
  if (known >= 0) f.asked[static_cast<std::size_t>(known)].entry = found;
  else add_asked(index, f, pattern, hash, found);
  return found;
}

int asked_match(FolderIndex &index, int folder, std::string_view pattern, int *answer) {
  Folder &f = index.folders[static_cast<std::size_t>(folder)];
  const std::uint32_t hash = hash_folded(pattern);
  const int known = find_asked(f, pattern, hash);
  if (known >= 0) return f.asked[static_cast<std::size_t>(known)].entry;
  make_order_for(index, f, pattern);
  *answer = add_asked(index, f, pattern, hash, match_pending);
  return match_unasked;
}

void answer_match(FolderIndex &index, int folder, int answer, int entry) {
  if (answer >= 0) index.folders[static_cast<std::size_t>(folder)].asked[static_cast<std::size_t>(answer)].entry = entry;
}

bool index_full(const FolderIndex &index) { return index.bytes_held > max_bytes_held; }

void find_match_path(KnownStat &k) {
  const Folder &f = k.index->folders[static_cast<std::size_t>(k.folder)];
  k.entry = search_match(f, k.path, k.pattern, nullptr);
  if (k.entry < 0) {
    k.path.clear();
    return;
  }
  if (!k.path.empty() && k.path.back() != '/') k.path += '/';
  k.path += name_of(f, static_cast<std::uint32_t>(k.entry));
}
