// DOS names mapped onto host paths. The search and every open go through here,
// so the file a search finds is the file that is then opened.
#include "platform/dos_path.h"

#include "platform/disk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <vector>

namespace {

bool is_trailing_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

void split_components(std::string_view path, std::vector<std::string_view> &parts) {
  parts.clear();
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    if (end > i) parts.push_back(path.substr(i, end - i));
    i = end + 1;
  }
}

// The path one step further down: dir and then name.
void append_component(std::string &path, std::string_view name) {
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
}

void append_components(std::string &path, std::span<const std::string_view> parts) {
  for (std::string_view part : parts) append_component(path, part);
}

// A stat of path, answered by the one the index was given when it is of this path.
bool stat_path(FolderIndex &index, const std::string &path, struct stat *st) {
  if (index.known != nullptr && index.known->path == path) {
    index.known_used = true;
    errno = index.known->error;
    if (index.known->error == 0) *st = index.known->st;
    return index.known->error == 0;
  }
  return disk().stat_path(path, st);
}

bool is_listed(const FolderIndex &index, int folder) {
  return folder >= 0 && index.folders[static_cast<std::size_t>(folder)].listed;
}

// Where the walk starts: the current directory or the root when the index has
// listed it, else the longest prefix whose folder the index has read (which so
// exists as written). Sets path and folder (-1 when not read) and gives the
// number of components before the start.
std::size_t walk_start(bool absolute, const std::vector<std::string_view> &parts,
                       const FolderIndex &index, std::string &path, int &folder) {
  path.assign(absolute ? 1 : 0, '/');
  folder = known_folder(index, path);
  if (is_listed(index, folder) || index.folders.empty()) return 0;
  for (std::size_t i = parts.empty() ? 0 : parts.size() - 1; i > 0; --i) {
    path.assign(absolute ? 1 : 0, '/');
    append_components(path, std::span(parts).first(i));
    const int known = known_folder(index, path);
    if (known >= 0) {
      folder = known;
      return i;
    }
  }
  path.assign(absolute ? 1 : 0, '/');
  return 0;
}

// Each component is taken as written where it exists, else replaced by its
// entry without regard to case. In a folder the index has listed the index
// answers; a folder read on the way stays in the index. rest_missing tells that
// the path as written is known not to be there. Afterwards host_path is the
// path as resolved, the rest as written after the first component not found.
bool resolve(std::string &host_path, struct stat *st, FolderIndex &index, bool rest_missing) {
  std::vector<std::string_view> &parts = index.scratch.parts;
  std::string &path = index.scratch.path, &other = index.scratch.other;
  const bool absolute = host_path[0] == '/';
  const bool trailing_slash = host_path.size() > 1 && host_path.back() == '/';
  // A name in the same folder as written as the last one goes straight there.
  const std::size_t slash = trailing_slash ? 0 : last_slash(host_path);
  const bool has_folder = slash != std::string::npos && slash > 0;
  const std::string_view written_folder(host_path.data(), has_folder ? slash : 0);
  int folder = -1, last_entry = -1, last_folder = -1;
  bool read_by_path = false;  // the folder of the last name was read by the path that leads to it
  std::size_t i = 0;
  const bool same_folder = has_folder && index.last_folder >= 0 && written_folder == index.last_written;
  if (same_folder) {
    parts.assign(1, std::string_view(host_path).substr(slash + 1));
    path = index.last_found;
    folder = index.last_folder;
    read_by_path = index.last_read_by_path;
  } else {
    split_components(host_path, parts);
    i = walk_start(absolute, parts, index, path, folder);
  }
  bool case_changed = false;  // the path found so far is not the path as written
  for (; i < parts.size(); ++i) {
    bool listed = is_listed(index, folder), read_early = false;
    // Where the rest was not there as written the last time, the folder is read
    // without asking first: a track file in capitals would miss that stat in
    // every folder. A listed folder answers a name as written alike.
    if (!listed && !rest_missing && folder < 0 && case_changed && index.rest_was_missing) {
      folder = folder_at(index, path);
      listed = read_early = is_listed(index, folder);
    }
    // A folder that could not be listed answers nothing: there names are tried as written.
    if (!listed && !rest_missing) {
      // The rest may exist as written: one stat tells.
      other = path;
      append_components(other, std::span(parts).subspan(i));
      if (trailing_slash) other += '/';
      const bool there = stat_path(index, other, st);
      index.rest_was_missing = !there && errno == ENOENT;
      if (!index.rest_was_missing) {
        host_path.swap(other);
        return there;
      }
      rest_missing = true;
    }
    if (!listed && i + 1 < parts.size()) {
      other = path;
      append_component(other, parts[i]);
      if (disk().stat_path(other, st)) {
        path.swap(other);
        folder = known_folder(index, path);
        continue;
      }
    }
    if (folder < 0) folder = folder_at(index, path);
    const Folder &f = index.folders[static_cast<std::size_t>(folder)];
    if (i + 1 == parts.size() && f.listed && !same_folder) {
      // Reached through the index, the folder may stand for a path the host cannot follow.
      read_by_path = known_folder(index, path) == folder;
      if (has_folder) {
        index.last_written = written_folder;
        index.last_found = path;
        index.last_folder = folder;
        index.last_read_by_path = read_by_path;
      }
    }
    const int entry = entry_ignoring_case(f, parts[i]);
    if (entry < 0) break;
    const std::string_view name = entry_name(f, entry);
    if (name != parts[i]) {
      rest_missing = false;
      case_changed = true;
    } else if (read_early) {
      index.rest_was_missing = false;  // this one was there as written: ask first again
    }
    append_component(path, name);
    last_folder = folder;
    last_entry = entry;
    folder = i + 1 < parts.size() ? child_folder(index, folder, entry, path) : -1;
  }
  const bool resolved = i == parts.size();
  append_components(path, std::span(parts).subspan(i));
  if (trailing_slash) path += '/';
  host_path.swap(path);
  if (!resolved || rest_missing) return false;
  if (index.defer_final_stat) {
    index.final_stat_pending = true;
    return true;
  }
  if (trailing_slash || !read_by_path)
    return disk().stat_path(host_path, st);
  // The last name came from a listed folder, which may answer by that name alone.
  const std::size_t slash_at = last_slash(host_path);
  const std::string_view dir = slash_at == std::string::npos
                                   ? std::string_view()
                                   : std::string_view(host_path).substr(0, std::max<std::size_t>(slash_at, 1));
  return stat_entry(index.folders[static_cast<std::size_t>(last_folder)], last_entry, dir, st);
}

}  // namespace

bool folder_the_search_lists(const std::string &host_path, FolderIndex &index, std::string &folder) {
  if (host_path.empty() || host_path.back() == '/' || index.folders.empty()) return false;
  std::vector<std::string_view> &parts = index.scratch.parts;
  split_components(host_path, parts);
  if (parts.empty()) return false;
  int at = -1;
  std::size_t i = walk_start(host_path[0] == '/', parts, index, folder, at);
  for (; i + 1 < parts.size(); ++i) {
    if (!is_listed(index, at)) return false;
    const Folder &f = index.folders[static_cast<std::size_t>(at)];
    const int entry = entry_ignoring_case(f, parts[i]);
    if (entry < 0) return false;
    append_component(folder, entry_name(f, entry));
    at = child_folder(index, at, entry, folder);
  }
  return at < 0;
}

FolderStep next_folder_step(std::string_view written, const std::unordered_set<std::string> &crowded,
                            FolderIndex &index, const std::unordered_map<std::string, int> &stats,
                            std::string &folder) {
  std::vector<std::string_view> &parts = index.scratch.parts;
  split_components(written, parts);
  std::string &next = index.scratch.other, &as_written = index.scratch.path;
  folder.assign(!written.empty() && written[0] == '/' ? 1 : 0, '/');
  as_written = folder;
  int at = known_folder(index, folder);
  bool case_changed = false;
  for (std::size_t i = 0; i <= parts.size(); ++i) {
    if (is_listed(index, at)) {
      if (i == parts.size()) return FolderStep::done;
      const Folder &f = index.folders[static_cast<std::size_t>(at)];
      const int entry = entry_ignoring_case(f, parts[i]);
      if (entry < 0 || !entry_may_be_folder(f, entry)) return FolderStep::missing;
      const std::string_view name = entry_name(f, entry);
      case_changed = case_changed || name != parts[i];
      append_component(folder, name);
      append_component(as_written, parts[i]);
      at = child_folder(index, at, entry, folder);
      continue;
    }
    // A tree in other case than the names is so all the way down: not asked.
    if (at < 0 && (case_changed || crowded.contains(as_written))) return FolderStep::list;
    if (i == parts.size()) return FolderStep::done;
    next = folder;
    append_component(next, parts[i]);
    append_component(as_written, parts[i]);
    const auto known = stats.find(next);
    if (known == stats.end()) {
      folder.swap(next);
      // A crowded folder is listed at once: the listing tells whether it is there.
      return at < 0 && crowded.contains(as_written) ? FolderStep::list_as_written : FolderStep::stat;
    }
    // Not there as written: its folder is listed, unless it cannot be.
    if (known->second == ENOENT && at < 0) return FolderStep::list;
    if (known->second != 0) return FolderStep::missing;
    folder.swap(next);
    at = known_folder(index, folder);
  }
  return FolderStep::done;
}

std::size_t last_slash(std::string_view path) {
  const void *at = memrchr(path.data(), '/', path.size());
  return at == nullptr ? std::string_view::npos : std::size_t(static_cast<const char *>(at) - path.data());
}

void dos_syntax_to_host(std::string_view dos_name, std::string &host) {
  while (!dos_name.empty() && is_trailing_blank(dos_name.back())) dos_name.remove_suffix(1);
  if (dos_name.size() >= 2 && is_ascii_letter(dos_name[0]) && dos_name[1] == ':')
    dos_name.remove_prefix(2);
  host.assign(dos_name);
  for (char &c : host)
    if (c == '\\') c = '/';
}

bool match_host_case(std::string &host_path, struct stat *st, FolderIndex &index) {
  if (host_path.empty()) return false;
  // Once folders were read, they answer without a stat that is known to fail.
  if (!index.folders.empty()) return resolve(host_path, st, index, false);
  if (stat_path(index, host_path, st)) return true;
  if (errno != ENOENT) return false;
  return resolve(host_path, st, index, true);
}

bool match_host_case(std::string &host_path, struct stat *st) {
  FolderIndex index;
  return match_host_case(host_path, st, index);
}

std::string dos_to_host(std::string_view dos_name) {
  std::string host;
  dos_syntax_to_host(dos_name, host);
  struct stat st;
  match_host_case(host, &st);
  return host;
}
