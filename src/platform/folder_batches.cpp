// Folders read breadth first, in batches of lookups made in parallel.
#include "platform/folder_batches.h"

#include <sys/stat.h>

#include <cerrno>

namespace {

// Lookups of a batch in one folder (of its names, and of the folders in it
// that the names lead to) from which its listing costs less: a listing takes a
// few round trips, and the file system then answers the lookups of its names
// without asking further.
constexpr int lookups_for_a_listing = 8;
// Batches at most: one or two a component of the deepest path. Past them the
// searches find out the rest themselves.
constexpr int max_batches = 64;

using Candidate = FolderBatches::Planned;

// A host path without empty components ("a//b" is "a/b"), as a walk writes it.
std::string without_empty_components(std::string_view path) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i)
    if (path[i] != '/' || out.empty() || out.back() != '/') out += path[i];
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string folder_above(const std::string &path) {
  const std::size_t slash = last_slash(path);
  return slash == std::string::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
}

// The folders where the batch of names makes enough lookups to list them instead: its
// names in each, and each folder below that one leads to once.
std::unordered_set<std::string> crowded_folders(const std::vector<Candidate> &folders) {
  std::unordered_map<std::string, int> lookups;
  std::unordered_set<std::string> below;  // folders counted in the folder above them
  for (const Candidate &c : folders) {
    lookups[c.written] += c.pattern ? lookups_for_a_listing : c.names;
    for (std::string path = c.written; !path.empty() && path != "/";) {
      if (!below.insert(path).second) break;  // so were all above it
      path = folder_above(path);
      ++lookups[path];
    }
  }
  std::unordered_set<std::string> crowded;
  for (const auto &[path, count] : lookups)
    if (count >= lookups_for_a_listing) crowded.insert(path);
  return crowded;
}

// The distinct folders of the names; of each name, its folder's number (or -1).
void candidates_of(std::span<const std::string> names, std::vector<Candidate> &folders, std::vector<int> &folder_of) {
  folders.clear();
  std::unordered_map<std::string, int> number;
  std::string host;
  folder_of.assign(names.size(), -1);
  for (std::size_t i = 0; i < names.size(); ++i) {
    dos_syntax_to_host(names[i], host);
    const std::size_t leaf = last_component(host);
    if (leaf == host.size()) continue;  // no name in a folder: left to the search
    const std::size_t folder_end = leaf <= 1 ? leaf : leaf - 1;  // "" or "/", else up to the last "/"
    std::string folder = without_empty_components(std::string_view(host).substr(0, folder_end));
    const auto [it, added] = number.try_emplace(std::move(folder), static_cast<int>(folders.size()));
    if (added) folders.push_back({it->first});
    Candidate &c = folders[static_cast<std::size_t>(it->second)];
    ++c.names;
    c.pattern = c.pattern || has_wildcard(std::string_view(host).substr(leaf));
    folder_of[i] = it->second;
  }
}

// What one batch asks for: stats and listings, each path once.
struct Lookups {
  std::vector<StatRequest> stats;
  std::vector<FolderAhead> listings;
  std::vector<char> as_written;  // of each listing: tried as written, not known to be there
  std::unordered_set<std::string> asked;
};

// Each open folder's next step, walked over the index and the stats so far.
void plan_batch(FolderBatches &b, PathWalk &walk, Lookups &batch) {
  std::string path;
  const FolderIndex &index = walk.index();
  for (Candidate &c : b.folders) {
    if (c.state != Candidate::open) continue;
    const FolderStep step = walk.next_folder_step(c.written, b.crowded, b.stats, path);
    if (step == FolderStep::done) {
      c.state = index.is_listed(index.known_folder(path)) ? Candidate::listed : Candidate::unlisted;
    } else if (step == FolderStep::missing) {
      c.state = Candidate::missing;
    } else if (batch.asked.insert(path).second) {
      if (step == FolderStep::stat) {
        batch.stats.emplace_back().path = path;
      } else {
        batch.listings.emplace_back().path = path;
        batch.as_written.push_back(step == FolderStep::list_as_written);
      }
    }
  }
}

// The batch's lookups in parallel; then their answers noted and the folders
// read taken into the index, as folder_at would take them (one that could not
// be opened as written is only noted: the search would not have read it).
void run_batch(Lookups &batch, FolderIndex &index, LookupPool &pool, std::unordered_map<std::string, int> &stats) {
  FoldersAheadBatch shared;
  const std::size_t stat_count = batch.stats.size();
  pool.look_up_in_parallel(stat_count + batch.listings.size(), LookupCost::listing, [&](std::size_t i) {
    if (i >= stat_count) {
      index.read_folder_ahead(shared, batch.listings[i - stat_count]);
      return;
    }
    StatRequest &k = batch.stats[i];
    k.error = index.disk().stat_path(k.path, &k.st);
    if (k.error == 0 && !S_ISDIR(k.st.st_mode)) k.error = ENOTDIR;
  });
  for (const StatRequest &k : batch.stats) stats[k.path] = k.error;
  for (std::size_t i = 0; i < batch.listings.size(); ++i)
    if (batch.as_written[i]) stats[batch.listings[i].path] = batch.listings[i].open_error;
  std::vector<FolderAhead *> read;
  for (std::size_t i = 0; i < batch.listings.size(); ++i) {
    FolderAhead &a = batch.listings[i];
    const bool not_there = batch.as_written[i] && a.open_error != 0;
    if (!not_there) read.push_back(&a);
  }
  index.take_folders_ahead(read);
}

// Batches until every folder is done, or the bound.
void run_batches(FolderBatches &b, PathWalk &walk, LookupPool &pool) {
  for (int r = 0; r < max_batches; ++r) {
    Lookups batch;
    plan_batch(b, walk, batch);
    if (batch.stats.empty() && batch.listings.empty()) return;
    run_batch(batch, walk.index(), pool, b.stats);
  }
}

}  // namespace

void read_folders_in_batches(std::span<const std::string> names, PathWalk &walk, LookupPool &pool,
                             FolderBatches &batches, std::vector<char> &as_written) {
  candidates_of(names, batches.folders, batches.folder_of);
  batches.crowded = crowded_folders(batches.folders);
  batches.stats.clear();
  run_batches(batches, walk, pool);
  as_written.assign(names.size(), 1);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (batches.folder_of[i] < 0) continue;
    const Candidate &c = batches.folders[static_cast<std::size_t>(batches.folder_of[i])];
    as_written[i] = !c.pattern && (c.state == Candidate::unlisted || c.state == Candidate::open);
  }
}

void read_folders_of_misses(std::span<const StatRequest> as_written, PathWalk &walk, LookupPool &pool,
                            FolderBatches &batches) {
  bool any = false;
  for (std::size_t i = 0; i < as_written.size() && i < batches.folder_of.size(); ++i) {
    const StatRequest &k = as_written[i];
    if (batches.folder_of[i] < 0 || k.path.empty() || k.error != ENOENT) continue;
    Candidate &c = batches.folders[static_cast<std::size_t>(batches.folder_of[i])];
    if (c.state != Candidate::unlisted) continue;
    batches.crowded.insert(c.written);
    c.state = Candidate::open;
    any = true;
  }
  if (any) run_batches(batches, walk, pool);
}
