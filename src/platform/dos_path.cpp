// DOS names mapped onto host paths. The search and every open go through here,
// so the file a search finds is the file that is then opened.
#include "platform/dos_path.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>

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

void append_components(std::string &path, std::span<const std::string_view> parts) {
  for (std::string_view part : parts) append_component(path, part);
}

// Whether the stat made beforehand is of this very path, and so answers its stat.
bool answered_before(const SearchHelp &help, const std::string &path) {
  return help.made_before != nullptr && help.made_before->path == path;
}

// A stat of path, answered by the one made beforehand when it is of this very
// path: 0 or the errno.
int stat_or_answer(SearchHelp &help, ScanDisk &disk, const std::string &path, struct stat *st) {
  if (!answered_before(help, path)) return disk.stat_path(path, st);
  help.made_before_used = true;
  if (help.made_before->error == 0) *st = help.made_before->st;
  return help.made_before->error;
}

// Where the walk starts: the current directory or the root when the index has
// listed it, else the longest prefix whose folder the index has read (which so
// exists as written). Sets path and folder (-1 when not read) and gives the
// number of components before the start.
std::size_t walk_start(bool absolute, const std::vector<std::string_view> &parts, const FolderIndex &index,
                       std::string &path, int &folder) {
  path.assign(absolute ? 1 : 0, '/');
  folder = index.known_folder(path);
  if (index.is_listed(folder) || index.empty()) return 0;
  for (std::size_t i = parts.empty() ? 0 : parts.size() - 1; i > 0; --i) {
    path.assign(absolute ? 1 : 0, '/');
    append_components(path, std::span(parts).first(i));
    const int known = index.known_folder(path);
    if (known >= 0) {
      folder = known;
      return i;
    }
  }
  path.assign(absolute ? 1 : 0, '/');
  return 0;
}

// One walk of a host path, component by component. Each component is taken as
// written where it exists, else replaced by its entry without regard to case.
// In a folder the index has listed the index answers; a folder read on the way
// stays in the index.
struct Walk {
  FolderIndex &index;
  LastFolder &last;
  bool &rest_was_missing;
  SearchHelp &help;
  std::string &host_path;
  struct stat *st;
  std::vector<std::string_view> &parts;  // of host_path
  std::string &path;                     // the path found so far
  std::string &other;
  bool rest_missing;  // the path as written is known not to be there
  bool trailing_slash = false;
  bool has_folder = false;
  std::string_view written_folder{};  // the folder of the name as written
  bool same_folder = false;         // the walk starts where the last one found its folder
  bool case_changed = false;        // the path found so far is not the path as written
  std::size_t i = 0;                // the component walked now
  int folder = -1;                  // its folder in the index, -1 while not read
  int last_folder = -1, last_entry = -1;  // where the last component was found
  bool read_by_path = false;  // the folder of the last name was read by the path that leads to it
};

// A name in the same folder as written as the last one goes straight there.
void start(Walk &w) {
  const std::string &h = w.host_path;
  w.trailing_slash = h.size() > 1 && h.back() == '/';
  const std::size_t slash = w.trailing_slash ? 0 : last_slash(h);
  w.has_folder = slash != std::string::npos && slash > 0;
  w.written_folder = std::string_view(h.data(), w.has_folder ? slash : 0);
  w.same_folder = w.has_folder && w.last.folder >= 0 && w.written_folder == w.last.written;
  if (!w.same_folder) {
    split_components(h, w.parts);
    w.i = walk_start(h[0] == '/', w.parts, w.index, w.path, w.folder);
    return;
  }
  w.parts.assign(1, std::string_view(h).substr(slash + 1));
  w.path = w.last.found;
  w.folder = w.last.folder;
  w.read_by_path = w.last.read_by_path;
}

// Where the rest was not there as written the last time and the path found so
// far is in other case, the folder is read without asking first: a track file
// in capitals would miss that stat in every folder. True when it was read now
// and listed. A listed folder answers a name as written alike.
bool read_early(Walk &w) {
  if (w.rest_missing || w.folder >= 0 || !w.case_changed || !w.rest_was_missing) return false;
  w.folder = w.index.folder_at(w.path);
  return w.index.is_listed(w.folder);
}

// The rest of the path may exist as written: one stat tells. True when that
// ends the walk (it is there, or failed otherwise than by a missing name),
// with *there its answer.
bool rest_as_written(Walk &w, bool *there) {
  w.other = w.path;
  append_components(w.other, std::span(w.parts).subspan(w.i));
  if (w.trailing_slash) w.other += '/';
  const int error = stat_or_answer(w.help, w.index.disk(), w.other, w.st);
  w.rest_was_missing = error == ENOENT;
  if (w.rest_was_missing) {
    w.rest_missing = true;
    return false;
  }
  w.host_path.swap(w.other);
  *there = error == 0;
  return true;
}

// In a folder not listed, a component short of the last that exists as
// written is taken as it is: true when a stat shows it there.
bool component_as_written(Walk &w) {
  if (w.i + 1 >= w.parts.size()) return false;
  w.other = w.path;
  append_component(w.other, w.parts[w.i]);
  if (w.index.disk().stat_path(w.other, w.st) != 0) return false;
  w.path.swap(w.other);
  w.folder = w.index.known_folder(w.path);
  return true;
}

// The folder of the last component, kept for the next name written in it.
// Reached through the index, the folder may stand for a path the host cannot follow.
void note_last_folder(Walk &w) {
  w.read_by_path = w.index.known_folder(w.path) == w.folder;
  if (!w.has_folder) return;
  w.last.written = w.written_folder;
  w.last.found = w.path;
  w.last.folder = w.folder;
  w.last.read_by_path = w.read_by_path;
}

// The component looked up in its folder, read now unless it was before: false
// when no entry has its name without regard to case.
bool component_from_folder(Walk &w, bool read_early) {
  if (w.folder < 0) w.folder = w.index.folder_at(w.path);
  const Folder &f = w.index.folder(w.folder);
  if (w.i + 1 == w.parts.size() && f.listed && !w.same_folder) note_last_folder(w);
  const int entry = entry_ignoring_case(f, w.parts[w.i]);
  if (entry < 0) return false;
  const std::string_view name = entry_name(f, entry);
  if (name != w.parts[w.i]) {
    w.rest_missing = false;
    w.case_changed = true;
  } else if (read_early) {
    w.rest_was_missing = false;  // this one was there as written: ask first again
  }
  append_component(w.path, name);
  w.last_folder = w.folder;
  w.last_entry = entry;
  w.folder = w.i + 1 < w.parts.size() ? w.index.child_folder(w.folder, entry, w.path) : -1;
  return true;
}

// The stat of the path found: the one made beforehand when it is of that path;
// where the last name came from a listed folder read by that path, by that
// name alone in it. 0 or the errno.
int final_stat(Walk &w) {
  if (w.trailing_slash || !w.read_by_path || answered_before(w.help, w.host_path))
    return stat_or_answer(w.help, w.index.disk(), w.host_path, w.st);
  const std::size_t slash_at = last_slash(w.host_path);
  const std::string_view dir = slash_at == std::string::npos
                                   ? std::string_view()
                                   : std::string_view(w.host_path).substr(0, std::max<std::size_t>(slash_at, 1));
  return w.index.stat_entry(w.last_folder, w.last_entry, dir, w.st);
}

// host_path becomes the path as found, the rest as written after the first
// component not found; true when it is there (or its stat is left to the
// caller, unless the stat made beforehand answers it).
bool finish(Walk &w) {
  const bool found = w.i == w.parts.size();
  append_components(w.path, std::span(w.parts).subspan(w.i));
  if (w.trailing_slash) w.path += '/';
  w.host_path.swap(w.path);
  if (!found || w.rest_missing) return false;
  if (w.help.leave_final_stat && !answered_before(w.help, w.host_path)) {
    w.help.final_stat_left = true;
    return true;
  }
  return final_stat(w) == 0;
}

bool walk_components(Walk &w) {
  start(w);
  for (; w.i < w.parts.size(); ++w.i) {
    const bool early = read_early(w);
    const bool listed = w.index.is_listed(w.folder);
    // A folder that could not be listed answers nothing: there names are tried as written.
    bool there = false;
    if (!listed && !w.rest_missing && rest_as_written(w, &there)) return there;
    if (!listed && component_as_written(w)) continue;
    if (!component_from_folder(w, early)) break;
  }
  return finish(w);
}

}  // namespace

bool PathWalk::walk(std::string &host_path, struct stat *st, SearchHelp &help, bool rest_missing) {
  Walk w{index_, last_, rest_was_missing_, help, host_path, st, scratch_.parts, scratch_.path, scratch_.other,
         rest_missing};
  return walk_components(w);
}

bool PathWalk::match_case(std::string &host_path, struct stat *st, SearchHelp &help) {
  if (host_path.empty()) return false;
  // Once folders were read, they answer without a stat that is known to fail.
  if (!index_.empty()) return walk(host_path, st, help, false);
  const int error = stat_or_answer(help, disk(), host_path, st);
  if (error == 0) return true;
  if (error != ENOENT) return false;
  return walk(host_path, st, help, true);
}

bool PathWalk::folder_the_search_lists(const std::string &host_path, std::string &folder) {
  if (host_path.empty() || host_path.back() == '/' || index_.empty()) return false;
  std::vector<std::string_view> &parts = scratch_.parts;
  split_components(host_path, parts);
  if (parts.empty()) return false;
  int at = -1;
  std::size_t i = walk_start(host_path[0] == '/', parts, index_, folder, at);
  for (; i + 1 < parts.size(); ++i) {
    if (!index_.is_listed(at)) return false;
    const Folder &f = index_.folder(at);
    const int entry = entry_ignoring_case(f, parts[i]);
    if (entry < 0) return false;
    append_component(folder, entry_name(f, entry));
    at = index_.child_folder(at, entry, folder);
  }
  return at < 0;
}

namespace {

// A component of a folder path walked through a folder the index has listed:
// false when no entry has its name, or the entry is no folder.
bool walk_listed(FolderIndex &index, std::string_view part, std::string &folder, std::string &as_written, int &at,
                 bool &case_changed) {
  const Folder &f = index.folder(at);
  const int entry = entry_ignoring_case(f, part);
  if (entry < 0 || !entry_may_be_folder(f, entry)) return false;
  const std::string_view name = entry_name(f, entry);
  case_changed = case_changed || name != part;
  append_component(folder, name);
  append_component(as_written, part);
  at = index.child_folder(at, entry, folder);
  return true;
}

}  // namespace

FolderStep PathWalk::next_folder_step(std::string_view written, const std::unordered_set<std::string> &crowded,
                                      const std::unordered_map<std::string, int> &stats, std::string &folder) {
  std::vector<std::string_view> &parts = scratch_.parts;
  split_components(written, parts);
  std::string &next = scratch_.other, &as_written = scratch_.path;
  folder.assign(!written.empty() && written[0] == '/' ? 1 : 0, '/');
  as_written = folder;
  int at = index_.known_folder(folder);
  bool case_changed = false;
  for (std::size_t i = 0; i <= parts.size(); ++i) {
    if (index_.is_listed(at)) {
      if (i == parts.size()) return FolderStep::done;
      if (!walk_listed(index_, parts[i], folder, as_written, at, case_changed)) return FolderStep::missing;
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
    at = index_.known_folder(folder);
  }
  return FolderStep::done;
}

void PathWalk::start_over_if_full() {
  if (index_.may_start_over()) *this = PathWalk(index_.disk());
}

std::size_t last_slash(std::string_view path) {
  const void *at = memrchr(path.data(), '/', path.size());
  return at == nullptr ? std::string_view::npos : std::size_t(static_cast<const char *>(at) - path.data());
}

std::size_t last_component(std::string_view path) {
  const std::size_t slash = last_slash(path);
  return slash == std::string_view::npos ? 0 : slash + 1;
}

bool has_wildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

void dos_syntax_to_host(std::string_view dos_name, std::string &host) {
  while (!dos_name.empty() && is_trailing_blank(dos_name.back())) dos_name.remove_suffix(1);
  if (dos_name.size() >= 2 && is_ascii_letter(dos_name[0]) && dos_name[1] == ':') dos_name.remove_prefix(2);
  host.assign(dos_name);
  for (char &c : host)
    if (c == '\\') c = '/';
}

std::string dos_to_host(ScanDisk &disk, std::string_view dos_name) {
  std::string host;
  dos_syntax_to_host(dos_name, host);
  struct stat st;
  SearchHelp none;
  PathWalk(disk).match_case(host, &st, none);
  return host;
}

