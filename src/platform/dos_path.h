// DOS file names on the host: a backslash is a separator, a leading drive letter
// is dropped (the rest taken from the root when it starts with a separator),
// trailing blanks, tabs, CR and LF are dropped, and a path component that does
// not exist as written is matched in its directory without regard to ASCII case.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/folder_index.h"
#include "platform/scan_disk.h"

// Where the last "/" of a host path stands, or npos: a scan asks this of every name.
std::size_t last_slash(std::string_view path);
// Where the last component of a host path begins: past its last "/", else 0.
std::size_t last_component(std::string_view path);
// Whether a name holds a wildcard, "*" or "?".
bool has_wildcard(std::string_view name);

// The host path for a DOS name, through the disk given. Wildcards are left as
// they stand.
std::string dos_to_host(ScanDisk &disk, std::string_view dos_name);

// The first step of dos_to_host, for the directory search, which must not pay
// for a second look at a name that exists as written: the separators, drive
// letter and trailing blanks mapped; nothing looked up. The path is written
// into host, whose storage a caller may use again.
void dos_syntax_to_host(std::string_view dos_name, std::string &host);

// What a walk may take from the scan that runs it: a stat made beforehand (in
// parallel with others), which answers a stat of that very path; and whether
// the walk's last step, one stat of the path found, may be left to the scan,
// which makes it later with others.
struct SearchHelp {
  const StatRequest *made_before = nullptr;
  bool made_before_used = false;  // set when the stat made beforehand answered
  bool leave_final_stat = false;
  bool final_stat_left = false;  // set when the walk found a path and left its stat
};

// Where the walk of the last name found its folder: the names of one folder
// mostly come in a row, and the next one written in the same folder starts there.
struct LastFolder {
  std::string written, found;  // the folder's path as written and as found
  int folder = -1;
  bool read_by_path = false;  // the folder was read by the path found
};

// The next lookup that a folder's host path (as written, no trailing "/")
// needs before the index can walk it whole; see PathWalk::next_folder_step.
enum class FolderStep { done, missing, stat, list, list_as_written };

// The walks of host paths down the host's tree, one name after another: the
// folders read on the way, kept in an index so that none is read twice, and
// where the last walk found its folder.
class PathWalk {
 public:
  explicit PathWalk(ScanDisk &disk) : index_(disk) {}
  FolderIndex &index() { return index_; }
  ScanDisk &disk() const { return index_.disk(); }

  // Replaces each component that does not exist as written by its match without
  // regard to case. True with *st filled (stat, links followed) when the path
  // then exists, or when its last stat was left to the caller (help). A path
  // that exists as written costs this one stat and reads no folder.
  bool match_case(std::string &host_path, struct stat *st, SearchHelp &help);

  // The folder that a search of host_path (a name without wildcards) reads
  // unless the name is there as written in it: the name's own folder, where the
  // index has listed every folder above it and has not read it yet. Its path as
  // the search finds it goes into folder. Nothing is read or stat'ed.
  bool folder_the_search_lists(const std::string &host_path, std::string &folder);

  // The next lookup that a folder's host path (as written, no trailing "/")
  // needs before the index can walk it whole, as far as the index and the
  // answers of the stats made for it so far (0: a folder; else the errno) tell:
  // a component is looked up as written (stat) until one is not there, then its
  // folder is listed; past a component found in other case, folders are listed
  // without asking; and a folder on the way whose path as written is crowded
  // (a set of paths written as this walk writes them: "" the current folder) is
  // listed too (list, tried first as written where the folder above is not
  // listed: list_as_written). done: folder holds its path as found; missing: it
  // is not there, or the search is left to find out.
  FolderStep next_folder_step(std::string_view written, const std::unordered_set<std::string> &crowded,
                              const std::unordered_map<std::string, int> &stats, std::string &folder);

  // Starts over, dropping everything read, once the index holds more than a
  // scan should ever need. Between two searches only.
  void start_over_if_full();

  // Storage kept from search to search, so that a scan of many names allocates
  // nothing: the search's host path, and the parts and paths of its walk.
  struct Scratch {
    std::string host, path, other;
    std::vector<std::string_view> parts;
  };
  Scratch &scratch() { return scratch_; }

 private:
  bool walk(std::string &host_path, struct stat *st, SearchHelp &help, bool rest_missing);

  FolderIndex index_;
  LastFolder last_;
  bool rest_was_missing_ = false;  // the last name tried as written in a folder not read was not there
  Scratch scratch_;
};
