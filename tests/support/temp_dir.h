// A real temporary directory for a test, removed with everything in it afterwards.
//
// Every temporary directory and tmux socket of a test process lives in one scratch
// folder of its own, which is also the TMPDIR of every tool the tests start. A
// watchdog outside the process tree detaches the FUSE mounts left below it, ends
// the tmux servers whose sockets are there and removes the folder once the test
// process is gone, however it ended: a normal exit, a crash, or ctest's timeout
// killing it. A folder whose process and watchdog were both killed outright
// (SIGKILL to the whole session) is removed, with its mounts, by the next test
// process that starts.
#pragma once

#include <set>
#include <string>

struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  // The path of a name inside the directory.
  std::string operator/(const std::string &name) const { return path + "/" + name; }
};

// The process's scratch folder, made (and its watchdog started) on first use.
const std::string &scratch_dir();
inline constexpr const char *scratch_prefix = "tesseda-test-";
// Removes the scratch folders in a folder that no live process holds, once a
// minute old (a new one may not be held yet), with the FUSE mounts below them.
void remove_abandoned_scratch(const std::string &parent);
// The prefix of the tmux sockets in the scratch folder, which the watchdog ends.
inline constexpr const char *tmux_socket_prefix = "tmux-";
// Ends the tmux server of a socket and removes the socket file, which tmux leaves.
void end_tmux_server(const std::string &socket);
// Unmounts a FUSE mount (or any), lazily where it is busy.
void detach_mount(const std::string &point);

// Whole-file helpers for fixtures.
std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &bytes);
bool file_exists(const std::string &path);
// The names in a directory; the paths of the files anywhere below one, relative to it.
std::set<std::string> names_in(const std::string &dir);
std::set<std::string> files_under(const std::string &dir);
