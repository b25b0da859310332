// The folders read during one scan, each read once and kept with a hash of
// the names without case; their byte order and their order without case are
// made only when a pattern or names differing only in case need them.
#include "platform/folder_index.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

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

// Eight bytes of s from at as one word, the bytes past its end zero.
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

// Each entry appended to the folder's bytes and name_at, in the folder's own order.
struct NamesOf final : FolderEntries {
  Folder &f;
  explicit NamesOf(Folder &folder) : f(folder) {}
  void add(unsigned char type, std::string_view name) override {
    if (name.size() > 255) return;  // longer than a name on the host's own file systems
    f.bytes.push_back(static_cast<char>(type));
    f.bytes.push_back(static_cast<char>(name.size()));
    f.name_at.push_back(static_cast<std::uint32_t>(f.bytes.size()));
    f.bytes.append(name);
    f.bytes.push_back('\0');
  }
};

// Reads the listing. A read that fails leaves the folder not listed: a part of
// its names would tell of the others that they are not there.
void read_names(ScanDisk &disk, int fd, Folder &f) {
  NamesOf names(f);
  long got;
  do got = disk.read_folder(fd, names);
  while (got > 0);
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
Order entries_in_order(std::size_t &bytes_held, Folder &f, std::vector<std::uint32_t> &order,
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
  bytes_held += 12 * order.size();
  return {order, keys};
}

// The entries in order of their names without case.
Order fold_order(std::size_t &bytes_held, Folder &f) {
  return entries_in_order(bytes_held, f, f.by_fold, f.by_fold_keys, compare_folded, start_key);
}

// The same with the names read from their ends.
Order fold_end_order(std::size_t &bytes_held, Folder &f) {
  return entries_in_order(bytes_held, f, f.by_fold_end, f.by_fold_end_keys, compare_folded_from_end, end_key);
}

std::size_t bytes_of(const Folder &f) {
  return sizeof f + f.bytes.capacity() +
         4 * (f.name_at.capacity() + f.slots.capacity() + f.by_bytes.capacity());
}

// stat (links followed) of an entry, dir being a path the folder was read by:
// 0 or the errno. By its name alone only where the whole path would reach the
// same file: no link to follow at its end (the host bounds the links one path
// follows) and a path not too long for the host.
int stat_of_entry(ScanDisk &disk, const Folder &f, std::uint32_t entry, std::string_view dir, struct stat *st) {
  const std::string_view name = name_of(f, entry);
  const unsigned char type = entry_type(f, entry);
  if (f.fd >= 0 && type != DT_LNK && type != DT_UNKNOWN && dir.size() + 1 + name.size() < PATH_MAX)
    return disk.stat_in_folder(f.fd, name.data(), st);
  thread_local std::string path;
  path = dir;
  append_component(path, name);
  return disk.stat_path(path, st);
}

// The regular file that an entry is, with *st filled. Without st, an entry
// that may be one by its type alone: its stat is the caller's.
bool is_regular(ScanDisk &disk, const Folder &f, std::uint32_t entry, const std::string &dir, struct stat *st) {
  const unsigned char type = entry_type(f, entry);
  if (type != DT_REG && type != DT_LNK && type != DT_UNKNOWN) return false;
  if (st == nullptr) return true;
  return stat_of_entry(disk, f, entry, dir, st) == 0 && S_ISREG(st->st_mode);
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
int first_in_run(ScanDisk &disk, const Folder &f, const std::string &dir, std::string_view pat,
                 std::string_view fixed, Order order, Compare compare, Key key_of, struct stat *st) {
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
    if (is_regular(disk, f, e, dir, st)) return static_cast<int>(e);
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
void make_order_for(std::size_t &bytes_held, Folder &f, std::string_view pattern) {
  const auto [start, end] = fixed_parts(pattern);
  if (!start.empty()) {
    fold_order(bytes_held, f);
  } else if (!end.empty()) {
    fold_end_order(bytes_held, f);
  } else if (f.by_bytes.size() != f.name_at.size()) {
    make_byte_order(f);
    bytes_held += 4 * f.by_bytes.size();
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
int search_match(ScanDisk &disk, const Folder &f, const std::string &dir, std::string_view pattern,
                 struct stat *st) {
  const auto [start, end] = fixed_parts(pattern);
  if (!start.empty())
    return first_in_run(disk, f, dir, pattern, start, {f.by_fold, f.by_fold_keys}, compare_start, start_key, st);
  if (!end.empty())
    return first_in_run(disk, f, dir, pattern, end, {f.by_fold_end, f.by_fold_end_keys}, compare_end, end_key,
                        st);
  for (std::uint32_t e : f.by_bytes)
    if (wildcard_matches(pattern, name_of(f, e)) && is_regular(disk, f, e, dir, st)) return static_cast<int>(e);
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
int add_asked(std::size_t &bytes_held, Folder &f, std::string_view pattern, std::uint32_t hash, int entry) {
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
  bytes_held += sizeof(Folder::Asked) + 2 * sizeof(std::uint32_t) + pattern.size();
  return static_cast<int>(number);
}

}  // namespace

void append_component(std::string &path, std::string_view name) {
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
}

std::size_t held_folders_limit() {
  // Never more than a sixteenth of the descriptors the process may open.
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  return static_cast<std::size_t>(std::min<rlim_t>(max_held_folders, limit.rlim_cur / 16));
}

HeldFolders::HeldFolders(HeldFolders &&other) noexcept
    : disk(other.disk), open(std::move(other.open)), next(other.next), limit(other.limit) {
  other.open.clear();
}

// The descriptors held before go with other, which closes them.
HeldFolders &HeldFolders::operator=(HeldFolders &&other) noexcept {
  std::swap(disk, other.disk);
  std::swap(open, other.open);
  std::swap(next, other.next);
  std::swap(limit, other.limit);
  return *this;
}

HeldFolders::~HeldFolders() {
  for (const auto &[folder, fd] : open) disk->close(fd);
}

std::string_view entry_name(const Folder &folder, int entry) {
  return name_of(folder, static_cast<std::uint32_t>(entry));
}

bool entry_may_be_folder(const Folder &folder, int entry) {
  const unsigned char type = entry_type(folder, static_cast<std::uint32_t>(entry));
  return type == DT_DIR || type == DT_LNK || type == DT_UNKNOWN;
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

int FolderIndex::known_folder(const std::string &path) const {
  if (path.empty()) return current_;
  if (path.size() == 1 && path[0] == '/') return root_;
  const auto it = at_path_.find(path);
  return it == at_path_.end() ? -1 : it->second;
}

int FolderIndex::remember(const std::string &path, int folder) {
  if (path.empty()) current_ = folder;
  else if (path == "/") root_ = folder;
  else at_path_[path] = folder;
  return folder;
}

// Keeps the folder's descriptor open, giving up the oldest one held when all
// are taken.
void FolderIndex::hold(int folder, int fd) {
  HeldFolders &held = held_;
  if (held.open.empty()) held.limit = held_folders_limit();
  if (held.limit == 0) {
    disk_->close(fd);
    return;
  }
  if (held.open.size() < held.limit) {
    held.open.emplace_back(folder, fd);
  } else {
    auto &[oldest, oldest_fd] = held.open[held.next];
    disk_->close(oldest_fd);
    folders_[static_cast<std::size_t>(oldest)].fd = -1;
    held.open[held.next] = {folder, fd};
    held.next = (held.next + 1) % held.limit;
  }
  folders_[static_cast<std::size_t>(folder)].fd = fd;
}

int FolderIndex::folder_at(const std::string &path) {
  const int known = known_folder(path);
  if (known >= 0) return known;
  bytes_held_ += sizeof(std::string) + 32 + path.size();
  const int number = static_cast<int>(folders_.size());
  const int fd = disk_->open_folder(path).fd;
  struct stat st;
  if (fd >= 0 && disk_->stat_open(fd, &st) == 0) {
    const auto [it, added] = at_inode_.try_emplace({st.st_dev, st.st_ino}, number);
    if (!added) {
      disk_->close(fd);
      return remember(path, it->second);
    }
  }
  Folder &f = folders_.emplace_back();
  if (fd >= 0) {
    f.listed = true;
    read_names(*disk_, fd, f);
    build_lookup(f);
    hold(number, fd);
  }
  bytes_held_ += bytes_of(folders_.back());
  return remember(path, number);
}

void FolderIndex::read_folder_ahead(FoldersAheadBatch &batch, FolderAhead &ahead) const {
  const ScanDisk::Opened opened = disk_->open_folder(ahead.path);
  if (opened.fd < 0) {
    ahead.open_error = opened.error;
    return;  // kept as empty, as folder_at keeps it
  }
  const int fd = opened.fd;
  struct stat st;
  if (disk_->stat_open(fd, &st) == 0) {
    ahead.opened = true;
    ahead.dev = st.st_dev;
    ahead.ino = st.st_ino;
    bool read_before = at_inode_.contains({st.st_dev, st.st_ino});
    if (!read_before) {
      std::lock_guard lock(batch.mutex);
      const std::pair<dev_t, ino_t> key{st.st_dev, st.st_ino};
      read_before = std::find(batch.claimed.begin(), batch.claimed.end(), key) != batch.claimed.end();
      if (!read_before) batch.claimed.push_back(key);
      ahead.read_by_other = read_before;
    }
    if (read_before) {
      disk_->close(fd);
      return;
    }
  }
  ahead.folder.listed = true;
  read_names(*disk_, fd, ahead.folder);
  build_lookup(ahead.folder);
  disk_->close(fd);
}

void FolderIndex::take_folders_ahead(std::span<FolderAhead *const> read) {
  for (const bool by_other : {false, true})
    for (FolderAhead *a : read)
      if (a->read_by_other == by_other) take_folder_ahead(*a);
}

int FolderIndex::take_folder_ahead(FolderAhead &ahead) {
  const int known = known_folder(ahead.path);
  if (known >= 0) return known;
  bytes_held_ += sizeof(std::string) + 32 + ahead.path.size();
  const int number = static_cast<int>(folders_.size());
  if (ahead.opened) {
    const auto [it, added] = at_inode_.try_emplace({ahead.dev, ahead.ino}, number);
    if (!added) return remember(ahead.path, it->second);
  }
  folders_.push_back(std::move(ahead.folder));
  bytes_held_ += bytes_of(folders_.back());
  return remember(ahead.path, number);
}

int FolderIndex::stat_entry(int folder, int entry, std::string_view dir, struct stat *st) const {
  return stat_of_entry(*disk_, this->folder(folder), static_cast<std::uint32_t>(entry), dir, st);
}

int FolderIndex::child_folder(int folder, int entry, const std::string &path) {
  Folder &f = folders_[static_cast<std::size_t>(folder)];
  if (f.child.empty()) {
    f.child.assign(f.name_at.size(), -1);
    bytes_held_ += 4 * f.child.size();
  }
  std::int32_t &child = f.child[static_cast<std::size_t>(entry)];
  if (child < 0) child = known_folder(path);
  return child;
}

int FolderIndex::first_regular_match(int folder, const std::string &dir, std::string_view pattern,
                                     struct stat *st) {
  Folder &f = folders_[static_cast<std::size_t>(folder)];
  const std::uint32_t hash = hash_folded(pattern);
  const int known = find_asked(f, pattern, hash);
  if (known >= 0) {
    const int e = f.asked[static_cast<std::size_t>(known)].entry;
    if (e == -1 || (e >= 0 && is_regular(*disk_, f, static_cast<std::uint32_t>(e), dir, st))) return e;
  }
  make_order_for(bytes_held_, f, pattern);
  const int found = search_match(*disk_, f, dir, pattern, st);
  if (known >= 0) f.asked[static_cast<std::size_t>(known)].entry = found;
  else add_asked(bytes_held_, f, pattern, hash, found);
  return found;
}

int FolderIndex::asked_match(int folder, std::string_view pattern, PatternSearch &search) {
  Folder &f = folders_[static_cast<std::size_t>(folder)];
  const std::uint32_t hash = hash_folded(pattern);
  const int known = find_asked(f, pattern, hash);
  if (known >= 0) return f.asked[static_cast<std::size_t>(known)].entry;
  make_order_for(bytes_held_, f, pattern);
  search.answer = add_asked(bytes_held_, f, pattern, hash, match_pending);
  search.index = this;
  search.folder = folder;
  search.pattern = pattern;
  ++searches_out_;
  return match_unasked;
}

void FolderIndex::answer_match(const PatternSearch &search) {
  --searches_out_;
  if (search.answer >= 0)
    folders_[static_cast<std::size_t>(search.folder)].asked[static_cast<std::size_t>(search.answer)].entry =
        search.entry;
}

bool FolderIndex::full() const { return bytes_held_ > max_bytes_held; }

void FolderIndex::search_pattern(PatternSearch &search) const {
  const Folder &f = folder(search.folder);
  std::string &path = search.match.path;
  search.entry = search_match(*disk_, f, path, search.pattern, nullptr);
  if (search.entry < 0) {
    path.clear();
    return;
  }
  append_component(path, name_of(f, static_cast<std::uint32_t>(search.entry)));
}
