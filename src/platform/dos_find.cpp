// The first-match search over the host's directories. A name without wildcards
// that exists as written costs one stat; only a miss or a wildcard reads a
// directory, and then only the best match so far is kept in memory.
#include "platform/dos_find.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string_view>

#include "platform/dos_path.h"

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Where the last component of a host path begins.
std::size_t last_component(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

bool has_wildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// A shell pattern without regard to case: "*" any run of characters, "?" any one.
bool pattern_matches(std::string_view pat, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pat.size() && pat[p] == '*') {
      star = p++;
      star_n = n;
    } else if (p < pat.size() && (pat[p] == '?' || ascii_lower(pat[p]) == ascii_lower(name[n]))) {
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

// A wildcard never takes the leading "." of a name, and "*.*" takes every name,
// with an extension or without.
bool wildcard_matches(std::string_view pat, std::string_view name) {
  if (name.empty() || (name[0] == '.' && pat[0] != '.')) return false;
  if (pat == "*.*") return true;
  return pattern_matches(pat, name);
}

bool is_regular_at(int dir_fd, const char *name, struct stat *st) {
  return fstatat(dir_fd, name, st, 0) == 0 && S_ISREG(st->st_mode);
}

void fill(ffblk *ff, const struct stat &st, std::string_view name) {
  // The record holds 32 bits of size, as the journal's sums do.
  ff->ff_fsize = static_cast<std::int32_t>(static_cast<std::uint32_t>(st.st_size));
  ff->ff_name = name;
}

int find_pattern(std::string dir, std::string_view pat, ffblk *ff) {
  struct stat st;
  if (dir.empty()) dir.push_back('.');
  else if (!match_host_case(dir, &st) || !S_ISDIR(st.st_mode)) return -1;
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) return -1;
  const int fd = dirfd(d);
  std::string best;
  while (const dirent *e = readdir(d)) {
    std::string_view name = e->d_name;
    if (!best.empty() && name >= best) continue;
    if (!wildcard_matches(pat, name)) continue;
    if (e->d_type != DT_REG && e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) continue;
    if (e->d_type != DT_REG && !is_regular_at(fd, e->d_name, &st)) continue;
    best = name;
  }
  int result = -1;
  if (!best.empty() && is_regular_at(fd, best.c_str(), &st)) {
    fill(ff, st, best);
    result = 0;
  }
  closedir(d);
  return result;
}

}  // namespace

int findfirst(const char *name, ffblk *ff, int) {
  // One path's storage kept from call to call: a scan of many names allocates nothing.
  thread_local std::string host;
  dos_syntax_to_host(name, host);
  const std::size_t last = last_component(host);
  std::string_view last_part = std::string_view(host).substr(last);
  if (has_wildcard(last_part)) {
    std::string dir = host.substr(0, last);
    return find_pattern(std::move(dir), last_part, ff);
  }
  struct stat st;
  if (!match_host_case(host, &st) || !S_ISREG(st.st_mode)) return -1;
  fill(ff, st, std::string_view(host).substr(last_component(host)));
  return 0;
}
