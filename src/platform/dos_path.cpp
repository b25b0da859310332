// DOS names mapped onto host paths. The search and every open go through here,
// so the file a search finds is the file that is then opened.
#include "platform/dos_path.h"

#include <dirent.h>

#include <cerrno>
#include <vector>

namespace {

bool is_trailing_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// The entry of dir that is name without regard to case: name itself when it is
// there, else the first such entry in byte order. Empty when there is none.
std::string entry_ignoring_case(const std::string &dir, std::string_view name) {
  DIR *d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return {};
  std::string best;
  while (const dirent *e = readdir(d)) {
    std::string_view entry = e->d_name;
    if (!equal_ignoring_case(entry, name)) continue;
    if (entry == name) {
      best = entry;
      break;
    }
    if (best.empty() || entry < best) best = entry;
  }
  closedir(d);
  return best;
}

std::vector<std::string_view> split_components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    if (end > i) parts.push_back(path.substr(i, end - i));
    i = end + 1;
  }
  return parts;
}

std::string join(bool absolute, const std::vector<std::string_view> &parts, std::size_t n) {
  std::string path = absolute ? "/" : "";
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) path += '/';
    path += parts[i];
  }
  return path;
}

// The slow path, once the whole path is missing: the longest prefix that exists
// as written is kept, and the components after it are looked up one by one.
std::string resolve_missing(const std::string &path) {
  const bool absolute = !path.empty() && path[0] == '/';
  const bool trailing_slash = path.size() > 1 && path.back() == '/';
  const std::vector<std::string_view> parts = split_components(path);
  struct stat st;
  std::size_t kept = parts.size();
  while (kept > 0) {
    --kept;
    if (kept == 0 || stat(join(absolute, parts, kept).c_str(), &st) == 0) break;
  }
  std::string result = join(absolute, parts, kept);
  std::size_t i = kept;
  for (; i < parts.size(); ++i) {
    std::string written = result;
    if (!written.empty() && written.back() != '/') written += '/';
    written += parts[i];
    // The first component after the kept prefix is known to be missing as written.
    if (i > kept && stat(written.c_str(), &st) == 0) {
      result = written;
      continue;
    }
    std::string found = entry_ignoring_case(result, parts[i]);
    if (found.empty()) break;
    if (!result.empty() && result.back() != '/') result += '/';
    result += found;
  }
  for (; i < parts.size(); ++i) {
    if (!result.empty() && result.back() != '/') result += '/';
    result += parts[i];
  }
  if (trailing_slash) result += '/';
  return result;
}

}  // namespace

void dos_syntax_to_host(std::string_view dos_name, std::string &host) {
  while (!dos_name.empty() && is_trailing_blank(dos_name.back())) dos_name.remove_suffix(1);
  if (dos_name.size() >= 2 && is_ascii_letter(dos_name[0]) && dos_name[1] == ':')
    dos_name.remove_prefix(2);
  host.assign(dos_name);
  for (char &c : host)
    if (c == '\\') c = '/';
}

bool match_host_case(std::string &host_path, struct stat *st) {
  if (host_path.empty()) return false;
  if (stat(host_path.c_str(), st) == 0) return true;
  if (errno != ENOENT) return false;
  std::string resolved = resolve_missing(host_path);
  if (resolved == host_path) return false;
  host_path = std::move(resolved);
  return stat(host_path.c_str(), st) == 0;
}

std::string dos_to_host(std::string_view dos_name) {
  std::string host;
  dos_syntax_to_host(dos_name, host);
  struct stat st;
  match_host_case(host, &st);
  return host;
}
