// The first-match search over the host's directories. A name without wildcards
// that exists as written costs one stat; only a miss or a wildcard reads a
// folder, once for the whole scan when the caller keeps an index.
#include "platform/dos_find.h"

#include <sys/stat.h>

#include <cerrno>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/disk.h"
#include "platform/dos_path.h"

namespace {

// Where the last component of a host path begins.
std::size_t last_component(std::string_view path) {
  const std::size_t slash = last_slash(path);
  return slash == std::string_view::npos ? 0 : slash + 1;
}

bool has_wildcard(std::string_view s) {
  for (char c : s)
    if (c == '*' || c == '?') return true;
  return false;
}

void fill(ffblk *ff, const struct stat &st, std::string_view name) {
  ff->ff_fsize = find_size(st);
  ff->ff_name = name;
}

// dir is "" or ends in "/"; the index knows folders by their paths without it.
// With after, the stat of the match is left to the caller (match_after_stat,
// its host path in after->path), and so is the search of a pattern not searched
// before in that folder (match_after_search, after set for find_match_path;
// the caller gives its entry to answer_match).
FindStep find_pattern(std::string dir, std::string_view pat, ffblk *ff, FolderIndex &index, KnownStat *after) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  struct stat st;
  int folder = known_folder(index, dir);
  if (folder < 0) {
    if (!dir.empty() && (!match_host_case(dir, &st, index) || !S_ISDIR(st.st_mode))) return FindStep::not_found;
    folder = folder_at(index, dir);
  }
  if (after == nullptr) {
    const int entry = first_regular_match(index, folder, dir, pat, &st);
    if (entry < 0) return FindStep::not_found;
    fill(ff, st, entry_name(index.folders[static_cast<std::size_t>(folder)], entry));
    return FindStep::found;
  }
  const int asked = asked_match(index, folder, pat, &after->answer);
  if (asked == -1) return FindStep::not_found;
  if (asked == match_pending) return FindStep::search_again;
  after->path = dir;
  if (asked == match_unasked) {
    after->index = &index;
    after->folder = folder;
    after->pattern = pat;
    return FindStep::match_after_search;
  }
  const std::string_view name = entry_name(index.folders[static_cast<std::size_t>(folder)], asked);
  if (!after->path.empty() && after->path.back() != '/') after->path += '/';
  after->path += name;
  ff->ff_name = name;
  return FindStep::match_after_stat;
}

}  // namespace

std::int32_t find_size(const struct stat &st) {
  // The record holds 32 bits of size, as the journal's sums do.
  return S_ISREG(st.st_mode) ? static_cast<std::int32_t>(static_cast<std::uint32_t>(st.st_size)) : 0;
}

namespace {

// The search; with after, a last stat of the path found is left to the caller.
FindStep search(const char *name, ffblk *ff, FolderIndex &index, KnownStat *after) {
  std::string &host = index.scratch.host;
  forget_if_full(index);
  dos_syntax_to_host(name, host);
  const std::size_t last = last_component(host);
  std::string_view last_part = std::string_view(host).substr(last);
  index.defer_final_stat = false;  // a pattern's folder is looked up at once
  if (has_wildcard(last_part))
    return find_pattern(host.substr(0, last), last_part, ff, index, after);
  struct stat st;
  index.defer_final_stat = after != nullptr;
  index.final_stat_pending = false;
  const bool there = match_host_case(host, &st, index);
  index.defer_final_stat = false;
  if (there && index.final_stat_pending) {
    index.final_stat_pending = false;
    // The stat made beforehand of that very path answers it.
    if (index.known != nullptr && index.known->path == host) {
      index.known_used = true;
      if (index.known->error != 0 || !S_ISREG(index.known->st.st_mode)) return FindStep::not_found;
      fill(ff, index.known->st, std::string_view(host).substr(last_component(host)));
      return FindStep::found;
    }
    after->path = host;
    ff->ff_name = std::string_view(host).substr(last_component(host));
    return FindStep::found_after_stat;
  }
  if (!there || !S_ISREG(st.st_mode)) return FindStep::not_found;
  fill(ff, st, std::string_view(host).substr(last_component(host)));
  return FindStep::found;
}

}  // namespace

FindStep findfirst_step(const char *name, ffblk *ff, FolderIndex &index, KnownStat &after) {
  after.index = nullptr;
  return search(name, ff, index, &after);
}

int findfirst(const char *name, ffblk *ff, int, FolderIndex *index) {
  if (index == nullptr) {
    FolderIndex own;
    return findfirst(name, ff, 0, &own);
  }
  return search(name, ff, *index, nullptr) == FindStep::found ? 0 : -1;
}

void list_folders_ahead(std::span<const std::string> names, FolderIndex &index, LookupPool &pool) {
  if (index.folders.empty()) return;  // nothing read yet: the names are there as written
  struct Ahead {
    std::string name;  // the host path of the name in the folder as the search finds it
    FolderAhead folder;
    bool read = false;
  };
  std::vector<Ahead> ahead;
  std::unordered_set<std::string> asked;
  std::string host, folder;
  std::string_view last_dos_folder;
  bool after_first = false;
  for (const std::string &name : names) {
    // The names of one folder come in a row: the first of them speaks for all.
    const std::string_view dos(name);
    const std::size_t cut = dos.find_last_of("\\/");
    const std::string_view dos_folder = dos.substr(0, cut == std::string_view::npos ? 0 : cut);
    if (after_first && dos_folder == last_dos_folder) continue;
    dos_syntax_to_host(name, host);
    const std::string_view last_part = std::string_view(host).substr(last_component(host));
    if (has_wildcard(last_part)) continue;  // a pattern's folder is read by the pattern's own search
    last_dos_folder = dos_folder;
    after_first = true;
    if (!folder_the_search_lists(host, index, folder)) continue;
    if (!asked.insert(folder).second) continue;
    Ahead &a = ahead.emplace_back();
    a.folder.path = folder;
    a.name = folder;
    if (!a.name.empty() && a.name.back() != '/') a.name += '/';
    a.name += last_part;
  }
  if (ahead.empty()) return;
  FoldersAheadRound round;
  // A folder whose name is not there as written is one the search lists, so
  // it is read now; one where it is there is left to the search.
  look_up_side_by_side(pool, ahead.size(), [&](std::size_t i) {
    struct stat st;
    if (disk().stat_path(ahead[i].name, &st) || errno != ENOENT) return;
    ahead[i].read = true;
    read_folder_ahead(index, round, ahead[i].folder);
  });
  // Those read by another path of theirs come after the path that read them.
  for (const bool by_other : {false, true})
    for (Ahead &a : ahead)
      if (a.read && a.folder.read_by_other == by_other) take_folder_ahead(index, a.folder);
}
