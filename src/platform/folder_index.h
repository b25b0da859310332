// What the directory search has read of the host's folders while one track file
// is scanned. A folder that had to be read (for a name not found as written, or
// a pattern) is read once, and its names are kept in a form that answers the
// search's two questions fast: the entry of a name without regard to ASCII case,
// and the first name in byte order that a pattern matches. It lives for one
// scan, so a file made between two scans is always seen.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/lookup_pool.h"

// The names of one folder as read, "." and ".." among them.
struct Folder {
  bool listed = false;                 // false: it could not be read, and holds nothing
  std::string bytes;                   // each name: its dirent type, its length, the name, a zero
  std::vector<std::uint32_t> name_at;  // where each entry's name begins; entries in the folder's order
  std::vector<std::uint32_t> slots;    // hash of the names without case: 1 + the entry, 0 free
  std::vector<std::int32_t> child;     // the folder number of each entry once found read, else -1
  std::vector<std::uint32_t> by_bytes;  // entries in byte order (made when patterns or case variants need it)
  std::vector<std::uint32_t> by_fold;   // entries in order without case (made when a pattern needs it)
  std::vector<std::uint32_t> by_fold_end;  // the same, names read from their ends (for patterns' fixed ends)
  // Beside each of the two orders, the first eight bytes of each name in it
  // (its last eight for by_fold_end) without case, as one number that orders alike.
  std::vector<std::uint64_t> by_fold_keys, by_fold_end_keys;
  // Patterns asked for, without case, each with the entry it found (or -1): a
  // hash of slots, each 1 + the pattern's number (0 free), over the patterns'
  // bytes one after another.
  struct Asked {
    std::uint32_t hash, at, size;
    std::int32_t entry;
  };
  std::vector<Asked> asked;
  std::vector<std::uint32_t> asked_slots;
  std::string asked_bytes;
  int fd = -1;  // open while the folder is among the last ones read: names in it are stat'ed by themselves
};

// The descriptors of the folders read last, kept open so that a name found in
// one costs a lookup of its own name, not a walk of its whole path. A few only,
// however many folders are read, and all closed with the index.
struct HeldFolders {
  std::vector<std::pair<std::int32_t, int>> open;  // folder number and descriptor
  std::size_t next = 0;   // the slot given up next once all are taken
  std::size_t limit = 0;  // how many may be open, set when the first is kept
  HeldFolders() = default;
  HeldFolders(HeldFolders &&other) noexcept;
  HeldFolders &operator=(HeldFolders &&other) noexcept;
  ~HeldFolders();
};

struct FolderIndex {
  std::vector<Folder> folders;
  std::unordered_map<std::string, std::int32_t> at_path;        // host path, without a trailing "/"
  std::map<std::pair<dev_t, ino_t>, std::int32_t> at_inode;     // a folder reached by two paths is read once
  std::int32_t current = -1, root = -1;  // those of "" and "/", asked for at every name
  // The listed folder the last name was looked up in, by its path as written and
  // as found: the names of one folder mostly come in a row.
  std::string last_written, last_found;
  std::int32_t last_folder = -1;
  bool last_read_by_path = false;  // the folder was read by the path last_found
  bool rest_was_missing = false;   // the last name tried as written in a folder not read was not there
  std::size_t bytes_held = 0;
  HeldFolders held;
  // A stat made beforehand (side by side with others): a stat of that very path
  // is answered by it. known_used tells that it was.
  const KnownStat *known = nullptr;
  bool known_used = false;
  // Set by the search while a name whose last step is one stat of the path found
  // may be left at that: the stat is then the caller's, made later with others.
  bool defer_final_stat = false;
  bool final_stat_pending = false;
  // Storage kept from lookup to lookup, so that a scan of many names allocates
  // nothing: the search's host path, and the parts and paths of its walk.
  struct Scratch {
    std::string host, path, other;
    std::vector<std::string_view> parts;
  } scratch;
};

// Folder listings read since the program started, index or no index.
std::uint64_t folder_reads();

// The folder number of a path already read, or -1. The path is as the index
// took it: "" for the current directory, no trailing "/".
int known_folder(const FolderIndex &index, const std::string &path);
// The folder at path, read now unless it was read before. One that cannot be
// opened (gone, unreadable, no folder) is kept as empty.
int folder_at(FolderIndex &index, const std::string &path);
// A folder read beside the index by a thread of the lookup pool: what folder_at
// would add for path, read while the index stands still, then added to it on
// the scan's own thread. The listing is read only where the index does not hold
// the folder by another path, and its descriptor is closed at once.
struct FolderAhead {
  std::string path;
  Folder folder;
  bool opened = false;  // opened and stat'ed: dev and ino tell the folder
  dev_t dev = 0;
  ino_t ino = 0;
  bool read_by_other = false;  // another path of the same round reads it
  int open_error = 0;  // the errno of an open that failed
};
// What the folders read in one round share: each folder is read by one of its paths.
struct FoldersAheadRound {
  std::mutex mutex;
  std::vector<std::pair<dev_t, ino_t>> claimed;
};
// Reads the folder at ahead.path; safe from any thread while index is not changed.
void read_folder_ahead(const FolderIndex &index, FoldersAheadRound &round, FolderAhead &ahead);
// Adds to the index what read_folder_ahead read (those read by another path
// after the one that read them), as folder_at would: its folder number.
int take_folder_ahead(FolderIndex &index, FolderAhead &ahead);
// The folder of an entry of a listed folder, path being the entry's own path;
// -1 while that folder was not read.
int child_folder(FolderIndex &index, int folder, int entry, const std::string &path);
// How many folders' descriptors an index keeps open at most.
std::size_t held_folders_limit();
// Drops everything once the index holds more than a scan should ever need, so a
// hostile tree costs time, never unbounded memory. Between two lookups only.
void forget_if_full(FolderIndex &index);

std::string_view entry_name(const Folder &folder, int entry);
// Whether an entry of a listed folder may be a folder by its type (a link or
// an unknown type may).
bool entry_may_be_folder(const Folder &folder, int entry);
// stat (links followed) of an entry of a listed folder, dir being a path the
// folder was read by: by the entry's own name while the folder is held open,
// else by its whole path.
bool stat_entry(const Folder &folder, int entry, std::string_view dir, struct stat *st);
// The entry that is name without regard to ASCII case: name itself when it is
// there, else the first such entry in byte order; -1 when there is none.
int entry_ignoring_case(const Folder &folder, std::string_view name);
// The first regular file (a link counts as its target) in byte order that the
// pattern matches, as found in the folder at dir: its entry, with *st filled; -1
// when none. A wildcard never takes a leading "."; "*.*" takes every name.
int first_regular_match(FolderIndex &index, int folder, const std::string &dir,
                        std::string_view pattern, struct stat *st);
// The same in steps, for a scan that finds patterns' matches side by side and
// stats them itself. asked_match gives what the pattern's search in this folder
// gave before in this scan: an entry, -1 for none, or match_pending while a
// search handed out has not been answered; else match_unasked, and the folder
// is made ready so that find_match_path may search it on another thread. The
// pattern then counts as pending until the caller gives answer_match the
// search's entry, with the *answer asked_match set (-1 when the folder keeps no
// more patterns); the index is not to be dropped (forget_if_full) before.
constexpr int match_pending = -2, match_unasked = -3;
int asked_match(FolderIndex &index, int folder, std::string_view pattern, int *answer);
void answer_match(FolderIndex &index, int folder, int answer, int entry);
// Whether forget_if_full would drop the index now.
bool index_full(const FolderIndex &index);
// A lookup's search (KnownStat::index set): sets entry to the first match by
// name that may be a regular file by its type (a link or an unknown type may),
// and path to its host path; path empty (and entry -1) when there is none.
void find_match_path(KnownStat &lookup);
