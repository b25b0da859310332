#include "support/temp_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "platform/share.h"

namespace {

namespace fs = std::filesystem;

std::string made_dir(const std::string &pattern) {
  std::string tmpl = pattern;
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

// Runs a tool with its output dropped; whether it succeeded.
bool run_quietly(const std::vector<const char *> &words) {
  std::vector<char *> argv;
  for (const char *w : words) argv.push_back(const_cast<char *>(w));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    for (int fd : {1, 2}) dup2(null, fd);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int ws = 0;
  return pid > 0 && waitpid(pid, &ws, 0) == pid && WIFEXITED(ws) && WEXITSTATUS(ws) == 0;
}

// The mount points below a folder, deepest first.
std::vector<std::string> mounts_below(const std::string &dir) {
  std::vector<std::string> points;
  std::ifstream in("/proc/self/mountinfo");
  for (std::string line; std::getline(in, line);) {
    MountEntry e;
    if (parse_mount_line(line, &e) && e.point.rfind(dir + "/", 0) == 0) points.push_back(e.point);
  }
  std::sort(points.begin(), points.end(),
            [](const std::string &a, const std::string &b) { return a.size() > b.size(); });
  return points;
}

// The FUSE mounts that a test made below the folder and could not unmount
// (ctest's timeout killed it): detached, deepest first, so that the removal
// never reaches through one into the folder it shows.
void unmount_below(const std::string &dir) {
  for (const std::string &p : mounts_below(dir)) detach_mount(p);
}

// A scratch folder is held by a shared flock on the folder itself, taken by
// its test process before the watchdog starts and by the watchdog, for as long
// as either lives.
bool hold_scratch(const std::string &dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd >= 0 && flock(fd, LOCK_SH) == 0;
}

// The watchdog's life: wait until the test process is gone (the pipe's only
// writer closes it by ending), then clean up after it.
[[noreturn]] void watch(int from_test, const std::string &dir) {
  hold_scratch(dir);
  char byte;
  while (read(from_test, &byte, 1) < 0 && errno == EINTR) {
  }
  unmount_below(dir);
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(dir, ec))
    if (e.path().filename().string().rfind(tmux_socket_prefix, 0) == 0) end_tmux_server(e.path());
  fs::remove_all(dir, ec);
  _exit(0);
}

// Starts the watchdog in a session of its own, reparented away from the test
// process, so that killing the test (or its process tree) leaves it running.
void start_watchdog(const std::string &dir) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    if (fork() != 0) _exit(0);
    const int null = open("/dev/null", O_RDWR);
    for (int fd : {0, 1, 2}) dup2(null, fd);
    // Holding none of the test's descriptors: ctest waits for its output pipe.
    close_range(3, unsigned(p[0]) - 1, 0);
    close_range(unsigned(p[0]) + 1, ~0u, 0);
    watch(p[0], dir);
  }
  close(p[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  // p[1] stays open for the life of the process: its end is the watchdog's signal.
}

bool abandoned_scratch(const fs::directory_entry &e) {
  struct stat st;
  if (e.path().filename().string().rfind(scratch_prefix, 0) != 0) return false;
  if (lstat(e.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
    return false;
  // A folder made a moment ago may not be held yet.
  const auto age = std::chrono::system_clock::now() -
                   std::chrono::system_clock::from_time_t(st.st_mtime);
  return age > std::chrono::minutes(1);
}

void remove_if_nobody_holds(const std::string &dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    unmount_below(dir);
    std::error_code ec;
    if (mounts_below(dir).empty()) fs::remove_all(dir, ec);
  }
  close(fd);
}

}  // namespace

void remove_abandoned_scratch(const std::string &parent) {
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(parent, ec))
    if (abandoned_scratch(e)) remove_if_nobody_holds(e.path());
}

const std::string &scratch_dir() {
  static const std::string dir = [] {
    remove_abandoned_scratch(fs::temp_directory_path());
    std::string d = made_dir((fs::temp_directory_path() / (std::string(scratch_prefix) + "XXXXXX")).string());
    chmod(d.c_str(), 0755);  // an unprivileged user runs the program in folders below
    if (!hold_scratch(d)) throw std::runtime_error("cannot lock " + d);
    start_watchdog(d);
    // What the tools the tests start leave in their temporary folder goes too.
    setenv("TMPDIR", d.c_str(), 1);
    return d;
  }();
  return dir;
}

void end_tmux_server(const std::string &socket) {
  run_quietly({"tmux", "-S", socket.c_str(), "kill-server"});
  unlink(socket.c_str());  // tmux leaves the socket file behind
}

// A mount still in use (a run killed on it, a folder someone is in) is
// detached all the same, so that nothing reaches through its point later.
void detach_mount(const std::string &point) {
  const char *const p = point.c_str();
  for (const std::vector<const char *> &way :
       {std::vector<const char *>{"fusermount", "-u", p}, {"fusermount3", "-u", p},
        {"fusermount", "-uz", p}, {"fusermount3", "-uz", p}, {"umount", "-l", p}})
    if (run_quietly(way)) return;
}

TempDir::TempDir() {
  path = made_dir(scratch_dir() + "/dir-XXXXXX");
  chmod(path.c_str(), 0777);  // so a test may also run the program as an unprivileged user
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool file_exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::set<std::string> names_in(const std::string &dir) {
  std::set<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

std::set<std::string> files_under(const std::string &dir) {
  std::set<std::string> files;
  for (const auto &e : std::filesystem::recursive_directory_iterator(dir))
    if (!e.is_directory()) files.insert(std::filesystem::relative(e.path(), dir).string());
  return files;
}
