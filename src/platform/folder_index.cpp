// The folders read during one scan, each read once and kept in byte order and
// in order without case, with a hash of the names without case.
#include "platform/folder_index.h"

#include <dirent.h>

#include <algorithm>
#include <cstring>

namespace {

// Far above what a tree of a million names needs; past it the index starts over.
constexpr std::size_t max_bytes_held = std::size_t{64} << 20;

std::uint64_t listings_read = 0;

unsigned char ascii_lower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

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

bool equal_folded(std::string_view a, std::string_view b) {
  return a.size() == b.size() && compare_folded(a, b) == 0;
}

std::uint32_t hash_folded(std::string_view s) {
  std::uint32_t h = 2166136261u;
  for (char c : s) h = (h ^ ascii_lower(static_cast<unsigned char>(c))) * 16777619u;
  return h;
}

std::string folded(std::string_view s) {
  std::string out(s);
  for (char &c : out) c = static_cast<char>(ascii_lower(static_cast<unsigned char>(c)));
  return out;
}

unsigned char entry_type(const Folder &f, std::uint32_t entry) {
  return static_cast<unsigned char>(f.bytes[f.name_at[entry] - 2]);
}

std::string_view name_of(const Folder &f, std::uint32_t entry) {
  const std::uint32_t at = f.name_at[entry];
  return {f.bytes.data() + at, static_cast<unsigned char>(f.bytes[at - 1])};
}

// Reads the listing into bytes and name_at, in the folder's own order.
void read_names(DIR *d, Folder &f) {
  while (const dirent *e = readdir(d)) {
    const std::size_t length = std::strlen(e->d_name);
    if (length > 255) continue;  // longer than a name on the host's own file systems
    f.bytes.push_back(static_cast<char>(e->d_type));
    f.bytes.push_back(static_cast<char>(length));
    f.name_at.push_back(static_cast<std::uint32_t>(f.bytes.size()));
    f.bytes.append(e->d_name, length);
    f.bytes.push_back('\0');
  }
  f.bytes.shrink_to_fit();
  f.name_at.shrink_to_fit();
}

constexpr std::uint32_t has_variants = 0x80000000u;  // in a slot: other entries differ only in case

// The byte order, and the hash of the names without case: one slot for each
// name without case, holding the first of its entries in byte order.
void build_lookup(Folder &f) {
  const char *base = f.bytes.data();
  std::sort(f.name_at.begin(), f.name_at.end(),
            [base](std::uint32_t a, std::uint32_t b) { return std::strcmp(base + a, base + b) < 0; });
  const std::uint32_t count = static_cast<std::uint32_t>(f.name_at.size());
  std::size_t size = 8;
  while (size < 2 * std::size_t{count}) size *= 2;
  f.slots.assign(size, 0);
  for (std::uint32_t e = 0; e < count; ++e) {
    const std::string_view name = name_of(f, e);
    std::size_t h = hash_folded(name) & (size - 1);
    while (f.slots[h] != 0 && !equal_folded(name_of(f, (f.slots[h] & ~has_variants) - 1), name))
      h = (h + 1) & (size - 1);
    if (f.slots[h] == 0) f.slots[h] = e + 1;
    else f.slots[h] |= has_variants;
  }
}

// The entries in order of their names without case, ties in byte order.
const std::vector<std::uint32_t> &fold_order(FolderIndex &index, Folder &f) {
  if (f.by_fold.size() == f.name_at.size()) return f.by_fold;
  f.by_fold.resize(f.name_at.size());
  for (std::uint32_t e = 0; e < f.by_fold.size(); ++e) f.by_fold[e] = e;
  std::stable_sort(f.by_fold.begin(), f.by_fold.end(), [&f](std::uint32_t a, std::uint32_t b) {
    return compare_folded(name_of(f, a), name_of(f, b)) < 0;
  });
  index.bytes_held += 4 * f.by_fold.size();
  return f.by_fold;
}

std::size_t bytes_of(const Folder &f) {
  return sizeof f + f.bytes.capacity() + 4 * (f.name_at.capacity() + f.slots.capacity());
}

// The regular file that an entry is, with *st filled.
bool is_regular(const Folder &f, std::uint32_t entry, const std::string &dir, struct stat *st) {
  const unsigned char type = entry_type(f, entry);
  if (type != DT_REG && type != DT_LNK && type != DT_UNKNOWN) return false;
  std::string path = dir;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name_of(f, entry);
  return stat(path.c_str(), st) == 0 && S_ISREG(st->st_mode);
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

// Without a fixed start the names are tried in byte order, and the first one
// that matches and is a regular file ends the search.
int first_in_byte_order(const Folder &f, const std::string &dir, std::string_view pat,
                        struct stat *st) {
  for (std::uint32_t e = 0; e < f.name_at.size(); ++e)
    if (wildcard_matches(pat, name_of(f, e)) && is_regular(f, e, dir, st)) return static_cast<int>(e);
  return -1;
}

// A pattern that starts with fixed characters only looks at the names that
// start with them without regard to case: one run of the order without case.
int first_with_start(FolderIndex &index, Folder &f, const std::string &dir, std::string_view pat,
                     std::string_view start, struct stat *st) {
  const std::vector<std::uint32_t> &by_fold = fold_order(index, f);
  auto it = std::lower_bound(by_fold.begin(), by_fold.end(), start,
                             [&f](std::uint32_t e, std::string_view s) {
                               return compare_folded(name_of(f, e), s) < 0;
                             });
  std::vector<std::uint32_t> matches;
  for (; it != by_fold.end(); ++it) {
    const std::string_view name = name_of(f, *it);
    if (name.size() < start.size() || !equal_folded(name.substr(0, start.size()), start)) break;
    if (wildcard_matches(pat, name)) matches.push_back(*it);
  }
  std::sort(matches.begin(), matches.end());
  for (std::uint32_t e : matches)
    if (is_regular(f, e, dir, st)) return static_cast<int>(e);
  return -1;
}

}  // namespace

std::uint64_t folder_reads() { return listings_read; }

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

int folder_at(FolderIndex &index, const std::string &path) {
  const int known = known_folder(index, path);
  if (known >= 0) return known;
  index.bytes_held += sizeof(std::string) + 32 + path.size();
  const int number = static_cast<int>(index.folders.size());
  DIR *d = opendir(path.empty() ? "." : path.c_str());
  struct stat st;
  if (d != nullptr && fstat(dirfd(d), &st) == 0) {
    const auto [it, added] = index.at_inode.try_emplace({st.st_dev, st.st_ino}, number);
    if (!added) {
      closedir(d);
      return remember(index, path, it->second);
    }
  }
  Folder &f = index.folders.emplace_back();
  if (d != nullptr) {
    ++listings_read;
    f.listed = true;
    read_names(d, f);
    closedir(d);
    build_lookup(f);
  }
  index.bytes_held += bytes_of(f);
  return remember(index, path, number);
}

void forget_if_full(FolderIndex &index) {
  if (index.bytes_held > max_bytes_held) index = FolderIndex{};
}

std::string_view entry_name(const Folder &folder, int entry) {
  return name_of(folder, static_cast<std::uint32_t>(entry));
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
  const auto it = std::lower_bound(f.name_at.begin(), f.name_at.end(), key,
                                   [base](std::uint32_t at, const std::string &k) {
                                     return std::strcmp(base + at, k.c_str()) < 0;
                                   });
  if (it != f.name_at.end() && key == base + *it) return static_cast<int>(it - f.name_at.begin());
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
  std::string key = folded(pattern);
  const auto asked = f.first_match.find(key);
  if (asked != f.first_match.end()) {
    const int e = asked->second;
    if (e < 0 || is_regular(f, static_cast<std::uint32_t>(e), dir, st)) return e;
  }
  const std::string_view start = pattern.substr(0, pattern.find_first_of("*?"));
  const int found = start.empty() ? first_in_byte_order(f, dir, pattern, st)
                                  : first_with_start(index, f, dir, pattern, start, st);
  // Patterns are kept as many as the folder has names at most: the index grows
  // with the folders it read, not with the lines of the track file.
  if (f.first_match.size() <= f.name_at.size()) {
    index.bytes_held += sizeof(std::string) + 48 + key.size();
    f.first_match[std::move(key)] = found;
  }
  return found;
}
