// Folders read in rounds: each round asks, side by side, what every folder
// path of the batch needs next (a stat of a component, a listing), once for
// all the paths that need the same; the next round walks on from the answers.
#include "platform/folder_rounds.h"

#include <sys/stat.h>

#include <cerrno>
#include <unordered_map>
#include <unordered_set>

#include "platform/disk.h"
#include "platform/dos_path.h"

namespace {

// Lookups of a batch in one folder (of its names, and of the folders in it
// that the names lead to) from which its listing costs less: a listing takes a
// few round trips, and the file system then answers the lookups of its names
// without asking further.
constexpr int lookups_for_a_listing = 8;
// Rounds at most: one or two a component of the deepest path. Past them the
// searches find out the rest themselves.
constexpr int max_rounds = 64;

using Candidate = FolderRounds::Planned;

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

// The folders where the batch makes enough lookups to list them instead: its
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
    const std::size_t slash = last_slash(host);
    const std::size_t leaf = slash == std::string::npos ? 0 : slash + 1;
    if (leaf == host.size()) continue;  // no name in a folder: left to the search
    const std::size_t folder_end = slash == 0 ? 1 : leaf == 0 ? 0 : slash;
    std::string folder = without_empty_components(std::string_view(host).substr(0, folder_end));
    const auto [it, added] = number.try_emplace(std::move(folder), static_cast<int>(folders.size()));
    if (added) folders.push_back({it->first});
    Candidate &c = folders[static_cast<std::size_t>(it->second)];
    ++c.names;
    c.pattern = c.pattern || host.find_first_of("*?", leaf) != std::string::npos;
    folder_of[i] = it->second;
  }
}

bool listed_at(const FolderIndex &index, const std::string &path) {
  const int folder = known_folder(index, path);
  return folder >= 0 && index.folders[static_cast<std::size_t>(folder)].listed;
}

// What one round asks for: stats and listings, each path once.
struct Round {
  std::vector<KnownStat> stats;
  std::vector<FolderAhead> listings;
  std::vector<char> as_written;  // of each listing: tried as written, not known to be there
  std::unordered_set<std::string> asked;
};

// Each open folder's next step, walked over the index and the stats so far.
void plan_round(std::vector<Candidate> &folders, const std::unordered_set<std::string> &crowded,
                FolderIndex &index, const std::unordered_map<std::string, int> &stats, Round &round) {
  std::string path;
  for (Candidate &c : folders) {
    if (c.state != Candidate::open) continue;
    const FolderStep step = next_folder_step(c.written, crowded, index, stats, path);
    if (step == FolderStep::done) {
      c.state = listed_at(index, path) ? Candidate::listed : Candidate::unlisted;
    } else if (step == FolderStep::missing) {
      c.state = Candidate::missing;
    } else if (round.asked.insert(path).second) {
      if (step == FolderStep::stat) {
        round.stats.emplace_back().path = path;
      } else {
        round.listings.emplace_back().path = path;
        round.as_written.push_back(step == FolderStep::list_as_written);
      }
    }
  }
}

// The round's lookups side by side; then their answers noted and the folders
// read taken into the index, as folder_at would take them (one that could not
// be opened as written is only noted: the search would not have read it).
void run_round(Round &round, FolderIndex &index, LookupPool &pool, std::unordered_map<std::string, int> &stats) {
  FoldersAheadRound shared;
  const std::size_t stat_count = round.stats.size();
  look_up_side_by_side(pool, stat_count + round.listings.size(), [&](std::size_t i) {
    if (i >= stat_count) {
      read_folder_ahead(index, shared, round.listings[i - stat_count]);
      return;
    }
    KnownStat &k = round.stats[i];
    k.error = disk().stat_path(k.path, &k.st) ? (S_ISDIR(k.st.st_mode) ? 0 : ENOTDIR) : errno;
  });
  for (const KnownStat &k : round.stats) stats[k.path] = k.error;
  for (std::size_t i = 0; i < round.listings.size(); ++i)
    if (round.as_written[i]) stats[round.listings[i].path] = round.listings[i].open_error;
  // Those read by another path of theirs come after the path that read them.
  for (const bool by_other : {false, true})
    for (std::size_t i = 0; i < round.listings.size(); ++i) {
      FolderAhead &a = round.listings[i];
      const bool not_there = round.as_written[i] && a.open_error != 0;
      if (!not_there && a.read_by_other == by_other) take_folder_ahead(index, a);
    }
}

// Rounds until every folder is done, or the bound.
void run_rounds(FolderRounds &rounds, FolderIndex &index, LookupPool &pool) {
  for (int r = 0; r < max_rounds; ++r) {
    Round round;
    plan_round(rounds.folders, rounds.crowded, index, rounds.stats, round);
    if (round.stats.empty() && round.listings.empty()) return;
    run_round(round, index, pool, rounds.stats);
  }
}

}  // namespace

void read_folders_in_rounds(std::span<const std::string> names, FolderIndex &index, LookupPool &pool,
                            FolderRounds &rounds, std::vector<char> &as_written) {
  candidates_of(names, rounds.folders, rounds.folder_of);
  rounds.crowded = crowded_folders(rounds.folders);
  rounds.stats.clear();
  run_rounds(rounds, index, pool);
  as_written.assign(names.size(), 1);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (rounds.folder_of[i] < 0) continue;
    const Candidate &c = rounds.folders[static_cast<std::size_t>(rounds.folder_of[i])];
    as_written[i] = !c.pattern && (c.state == Candidate::unlisted || c.state == Candidate::open);
  }
}

void read_folders_of_misses(std::span<const KnownStat> as_written, FolderIndex &index, LookupPool &pool,
                            FolderRounds &rounds) {
  bool any = false;
  for (std::size_t i = 0; i < as_written.size() && i < rounds.folder_of.size(); ++i) {
    const KnownStat &k = as_written[i];
    if (rounds.folder_of[i] < 0 || k.path.empty() || k.error != ENOENT) continue;
    Candidate &c = rounds.folders[static_cast<std::size_t>(rounds.folder_of[i])];
    if (c.state != Candidate::unlisted) continue;
    rounds.crowded.insert(c.written);
    c.state = Candidate::open;
    any = true;
  }
  if (any) run_rounds(rounds, index, pool);
}
