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
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/scan_disk.h"

// The host path one step further down: path, then name, with a "/" between
// unless path is empty or ends in one.
void append_component(std::string &path, std::string_view name);

// The names of one folder as read, "." and ".." among them. Only the index
// writes it; the search reads it through the functions below.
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

std::string_view entry_name(const Folder &folder, int entry);
// Whether an entry may be a folder by its type (a link or an unknown type may).
bool entry_may_be_folder(const Folder &folder, int entry);
// The entry that is name without regard to ASCII case: name itself when it is
// there, else the first such entry in byte order; -1 when there is none.
int entry_ignoring_case(const Folder &folder, std::string_view name);

// The descriptors of the folders read last, kept open so that a name found in
// one costs a lookup of its own name, not a walk of its whole path. A few only,
// however many folders are read, and all closed with the index.
struct HeldFolders {
  ScanDisk *disk = nullptr;
  std::vector<std::pair<std::int32_t, int>> open;  // folder number and descriptor
  std::size_t next = 0;   // the slot given up next once all are taken
  std::size_t limit = 0;  // how many may be open, set when the first is kept
  explicit HeldFolders(ScanDisk &d) : disk(&d) {}
  HeldFolders(HeldFolders &&other) noexcept;
  HeldFolders &operator=(HeldFolders &&other) noexcept;
  ~HeldFolders();
};
// How many folders' descriptors an index keeps open at most.
std::size_t held_folders_limit();

// A folder read beside the index by a thread of the lookup pool: what
// folder_at would add for path, read while the index stands still, then added
// to it on the scan's own thread. The listing is read only where the index
// does not hold the folder by another path, and its descriptor is closed at once.
struct FolderAhead {
  std::string path;
  Folder folder;
  bool opened = false;  // opened and stat'ed: dev and ino tell the folder
  dev_t dev = 0;
  ino_t ino = 0;
  bool read_by_other = false;  // another path of the same batch reads it
  int open_error = 0;  // the errno of an open that failed
};
// What the folders read in one batch share: each folder is read by one of its paths.
struct FoldersAheadBatch {
  std::mutex mutex;
  std::vector<std::pair<dev_t, ino_t>> claimed;
};

class FolderIndex;

// A pattern's search in a folder already read, made on a thread of the lookup
// pool while the index stands still, then the stat of the match it finds. The
// scan hands the entry found back to the index afterwards (answer_match).
// Without an index to search, only the stat is made: of the match already known
// by name, or none at all (an empty path).
struct PatternSearch {
  const FolderIndex *index = nullptr;
  int folder = -1;
  std::string pattern;
  int entry = -1;   // the first match by name that may be a regular file, or -1
  int answer = -1;  // where the folder keeps the pattern's answer (-1: it keeps no more)
  StatRequest match;  // the folder's path, then that of the match (none when there is none)
};

class FolderIndex {
 public:
  explicit FolderIndex(ScanDisk &disk) : disk_(&disk), held_(disk) {}
  ScanDisk &disk() const { return *disk_; }

  // Whether no folder was read yet.
  bool empty() const { return folders_.empty(); }
  // The folder number of a path already read, or -1. The path is as the index
  // took it: "" for the current directory, no trailing "/".
  int known_folder(const std::string &path) const;
  // The folder at path, read now unless it was read before. One that cannot be
  // opened (gone, unreadable, no folder) is kept as empty.
  int folder_at(const std::string &path);
  const Folder &folder(int number) const { return folders_[static_cast<std::size_t>(number)]; }
  bool is_listed(int number) const { return number >= 0 && folder(number).listed; }
  // The folder of an entry of a listed folder, path being the entry's own path;
  // -1 while that folder was not read.
  int child_folder(int folder, int entry, const std::string &path);
  // stat (links followed) of an entry of a listed folder, dir being a path the
  // folder was read by: by the entry's own name while the folder is held open,
  // else by its whole path. 0 or the errno.
  int stat_entry(int folder, int entry, std::string_view dir, struct stat *st) const;

  // Reads the folder at ahead.path; safe from any thread while the index is not changed.
  void read_folder_ahead(FoldersAheadBatch &batch, FolderAhead &ahead) const;
  // Adds to the index what read_folder_ahead read into each of these, as
  // folder_at would: those read by another path of theirs after the path that
  // read them.
  void take_folders_ahead(std::span<FolderAhead *const> read);

  // The first regular file (a link counts as its target) in byte order that
  // the pattern matches, as found in the folder at dir: its entry, with *st
  // filled; -1 when none. A wildcard never takes a leading "."; "*.*" takes
  // every name.
  int first_regular_match(int folder, const std::string &dir, std::string_view pattern, struct stat *st);
  // The same in steps, for a scan that searches patterns in parallel and stats
  // their matches itself: what the pattern's search in this folder gave before
  // in this scan (an entry, or -1 for none), match_pending while such a search
  // is still out, else match_unasked, with search set up for search_pattern on
  // another thread. The search is then out until answer_match takes its answer;
  // while any is out the index is never dropped.
  static constexpr int match_pending = -2, match_unasked = -3;
  int asked_match(int folder, std::string_view pattern, PatternSearch &search);
  void answer_match(const PatternSearch &search);
  // Sets the search's entry to the first match by name that may be a regular
  // file by its type, and its match path to that entry's host path (empty when
  // there is none).
  void search_pattern(PatternSearch &search) const;

  // Whether the index holds more than a scan should ever need, so a hostile
  // tree costs time, never unbounded memory; then the scan starts it over,
  // once no pattern search is out.
  bool full() const;
  bool may_start_over() const { return full() && searches_out_ == 0; }
  std::size_t bytes_held() const { return bytes_held_; }

 private:
  int remember(const std::string &path, int folder);
  int take_folder_ahead(FolderAhead &ahead);
  void hold(int folder, int fd);

  ScanDisk *disk_;
  std::vector<Folder> folders_;
  std::unordered_map<std::string, std::int32_t> at_path_;     // host path, without a trailing "/"
  std::map<std::pair<dev_t, ino_t>, std::int32_t> at_inode_;  // a folder reached by two paths is read once
  std::int32_t current_ = -1, root_ = -1;  // those of "" and "/", asked for at every name
  std::size_t bytes_held_ = 0;
  HeldFolders held_;
  int searches_out_ = 0;  // pattern searches handed out and not answered yet
};
