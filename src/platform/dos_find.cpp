// The first-match search over the host's directories. A name without wildcards
// that exists as written costs one stat; only a miss or a wildcard reads a
// folder, once for the whole scan when the caller keeps a walk.
#include "platform/dos_find.h"

#include <sys/stat.h>

#include <string_view>

namespace {

void put_found(ffblk *ff, const struct stat &st, std::string_view name) {
  ff->ff_fsize = find_size(st);
  ff->ff_name = name;
}

// The folder of a pattern (dir: "" or ending in "/"), its case matched and
// read: -1 when it is no folder. A pattern's folder is looked up at once,
// never left to the caller.
int pattern_folder(std::string &dir, PathWalk &walk) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  FolderIndex &index = walk.index();
  const int folder = index.known_folder(dir);
  if (folder >= 0) return folder;
  SearchHelp none;  // a pattern is never stat'ed as written beforehand: nothing of its line answers
  struct stat st;
  const bool is_folder = dir.empty() || (walk.match_case(dir, &st, none) && S_ISDIR(st.st_mode));
  return is_folder ? index.folder_at(dir) : -1;
}

FindStep find_pattern(std::string dir, std::string_view pat, ffblk *ff, PathWalk &walk) {
  const int folder = pattern_folder(dir, walk);
  if (folder < 0) return FindStep::not_found;
  FolderIndex &index = walk.index();
  struct stat st;
  const int entry = index.first_regular_match(folder, dir, pat, &st);
  if (entry < 0) return FindStep::not_found;
  put_found(ff, st, entry_name(index.folder(folder), entry));
  return FindStep::found;
}

// The same with what is left (the search in the folder, the stat of its match)
// set up in search.
FindStep leave_pattern(std::string dir, std::string_view pat, PathWalk &walk, PatternSearch &search) {
  search.index = nullptr;
  search.entry = search.answer = -1;
  search.match.path.clear();
  const int folder = pattern_folder(dir, walk);
  if (folder < 0) return FindStep::not_found;
  FolderIndex &index = walk.index();
  const int asked = index.asked_match(folder, pat, search);
  if (asked == -1) return FindStep::not_found;
  if (asked == FolderIndex::match_pending) return FindStep::pattern_left;
  search.match.path = dir;
  if (asked == FolderIndex::match_unasked) return FindStep::pattern_left;
  append_component(search.match.path, entry_name(index.folder(folder), asked));
  return FindStep::pattern_left;
}

// A name without wildcards; with final_stat, a last stat of the path found is
// left to the caller.
FindStep find_name(std::string &host, ffblk *ff, PathWalk &walk, SearchHelp &help, StatRequest *final_stat) {
  struct stat st;
  help.leave_final_stat = final_stat != nullptr;
  help.final_stat_left = false;
  const bool there = walk.match_case(host, &st, help);
  const std::string_view leaf = std::string_view(host).substr(last_component(host));
  if (there && help.final_stat_left) {
    final_stat->path = host;
    return FindStep::final_stat_left;
  }
  if (!there || !S_ISREG(st.st_mode)) return FindStep::not_found;
  put_found(ff, st, leaf);
  return FindStep::found;
}

// The search; with final_stat and pattern, what is left of it goes there.
FindStep search(const char *name, ffblk *ff, PathWalk &walk, SearchHelp &help, StatRequest *final_stat,
                PatternSearch *pattern) {
  walk.start_over_if_full();
  std::string &host = walk.scratch().host;
  dos_syntax_to_host(name, host);
  const std::size_t last = last_component(host);
  const std::string_view last_part = std::string_view(host).substr(last);
  if (!has_wildcard(last_part)) return find_name(host, ff, walk, help, final_stat);
  if (pattern == nullptr) return find_pattern(host.substr(0, last), last_part, ff, walk);
  return leave_pattern(host.substr(0, last), last_part, walk, *pattern);
}

}  // namespace

std::int32_t find_size(const struct stat &st) {
  // The record holds 32 bits of size, as the journal's sums do.
  return S_ISREG(st.st_mode) ? static_cast<std::int32_t>(static_cast<std::uint32_t>(st.st_size)) : 0;
}

FindStep find_step(const char *name, ffblk *ff, PathWalk &walk, SearchHelp &help, StatRequest &final_stat,
                   PatternSearch &pattern) {
  return search(name, ff, walk, help, &final_stat, &pattern);
}

int findfirst(const char *name, ffblk *ff, int, PathWalk *walk) {
  SearchHelp none;
  return search(name, ff, *walk, none, nullptr, nullptr) == FindStep::found ? 0 : -1;
}
