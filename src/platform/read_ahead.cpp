// Folders read ahead of the searches that would list them one after another.
#include "platform/read_ahead.h"

#include <cerrno>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

struct Ahead {
  std::string name;  // the host path of the name in the folder as the search finds it
  FolderAhead folder;
  bool read = false;
};

// The folders the names lead to, as far as the index has listed the ones
// above them, each once. The names of one folder come in a row: the first of
// them speaks for all.
std::vector<Ahead> folders_to_read(std::span<const std::string> names, PathWalk &walk) {
  std::vector<Ahead> ahead;
  std::unordered_set<std::string> asked;
  std::string host, folder;
  std::string_view last_dos_folder;
  bool after_first = false;
  for (const std::string &name : names) {
    const std::string_view dos(name);
    const std::size_t cut = dos.find_last_of("\\/");
    const std::string_view dos_folder = dos.substr(0, cut == std::string_view::npos ? 0 : cut);
    if (after_first && dos_folder == last_dos_folder) continue;
    dos_syntax_to_host(name, host);
    const std::string_view last_part = std::string_view(host).substr(last_component(host));
    if (has_wildcard(last_part)) continue;  // read by the pattern's own search
    last_dos_folder = dos_folder;
    after_first = true;
    if (!walk.folder_the_search_lists(host, folder) || !asked.insert(folder).second) continue;
    Ahead &a = ahead.emplace_back();
    a.folder.path = folder;
    a.name = folder;
    append_component(a.name, last_part);
  }
  return ahead;
}

}  // namespace

void list_folders_ahead(std::span<const std::string> names, PathWalk &walk, LookupPool &pool) {
  FolderIndex &index = walk.index();
  if (index.empty()) return;  // nothing read yet: the names are there as written
  std::vector<Ahead> ahead = folders_to_read(names, walk);
  if (ahead.empty()) return;
  FoldersAheadBatch batch;
  // A folder whose name is not there as written is one the search lists, so
  // it is read now; one where it is there is left to the search.
  pool.look_up_in_parallel(ahead.size(), LookupCost::listing, [&](std::size_t i) {
    struct stat st;
    if (index.disk().stat_path(ahead[i].name, &st) != ENOENT) return;
    ahead[i].read = true;
    index.read_folder_ahead(batch, ahead[i].folder);
  });
  std::vector<FolderAhead *> read;
  for (Ahead &a : ahead)
    if (a.read) read.push_back(&a.folder);
  index.take_folders_ahead(read);
}
