#include "support/run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "support/shell.h"
#include "support/temp_dir.h"

namespace {

// Found when the build was configured, in the system's library folders.
const char *const faketime_lib = TESSEDA_FAKETIME_LIB;

// A sanitized program must have its runtime first in the library order, ahead of
// any preloaded library.
#ifdef TESSEDA_ASAN_RUNTIME
const char *const preload_first = TESSEDA_ASAN_RUNTIME ":";
#else
const char *const preload_first = "";
#endif

std::vector<std::string> child_env(const RunOptions &opt) {
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "TZ=UTC", "LANG=C.UTF-8"};
  if (!opt.fake_time.empty()) {
    env.push_back(std::string("LD_PRELOAD=") + preload_first + faketime_lib);
    env.push_back("FAKETIME=" + opt.fake_time);
    env.push_back("FAKETIME_DONT_FAKE_MONOTONIC=1");
  }
  // Under the sanitizers the program reports where the test run collects reports.
  for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char *value = getenv(name)) env.push_back(std::string(name) + "=" + value);
  for (const std::string &e : opt.env) env.push_back(e);
  return env;
}

// Feeds the input and drains both outputs without ever blocking on one of them.
void pump(int in_fd, const std::string &input, int out_fd, int err_fd, RunResult &r) {
  size_t sent = 0;
  if (input.empty()) close(in_fd), in_fd = -1;
  char buf[65536];
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {in_fd, POLLOUT, 0}};
    if (poll(fds, 3, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? r.out : r.err).append(buf, size_t(n));
      } else {
        close(fds[i].fd);
        (i == 0 ? out_fd : err_fd) = -1;
      }
    }
    if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(in_fd, input.data() + sent, input.size() - sent);
      if (n > 0) sent += size_t(n);
      if (n <= 0 || sent == input.size()) close(in_fd), in_fd = -1;
    }
  }
  if (in_fd >= 0) close(in_fd);
}

}  // namespace

RunResult run_tesseda(const std::vector<std::string> &args, const RunOptions &opt) {
  // Runs started from several threads at once: no pipe leaks into another run's
  // child (which would hold its input open), and nothing is allocated between
  // fork and exec, where another thread may have held the allocator's lock.
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return {};
  const std::vector<std::string> env = child_env(opt);
  std::string prog = opt.program.empty() ? TESSEDA_BIN : opt.program;
  const std::vector<gid_t> groups(opt.groups.begin(), opt.groups.end());
  std::vector<char *> argv, envp;
  argv.push_back(prog.data());
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string &e : env) envp.push_back(const_cast<char *>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    dup2(in[0], 0), dup2(out[1], 1), dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    setsid();  // no controlling terminal: nothing reaches the test's own terminal
    if (chdir(opt.dir.c_str()) != 0) _exit(126);
    if (opt.uid >= 0 && (setgroups(groups.size(), groups.data()) != 0 ||
                         setgid(gid_t(opt.uid)) != 0 || setuid(uid_t(opt.uid)) != 0))
      _exit(126);
    execve(prog.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(in[0]), close(out[1]), close(err[1]);
  signal(SIGPIPE, SIG_IGN);
  RunResult r;
  pump(in[1], opt.input, out[0], err[0], r);
  int ws = 0;
  waitpid(pid, &ws, 0);
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  return r;
}

RunResult run_tesseda_in(const std::string &dir, const std::vector<std::string> &args,
                         const std::string &input, const std::string &program) {
  RunOptions opt;
  opt.dir = dir;
  opt.input = input;
  opt.program = program;
  return run_tesseda(args, opt);
}

std::string estimate_answers(int estimates) {
  std::string keys;
  for (int i = 0; i < estimates; ++i) keys += "0\r5\r";
  return keys;
}

bool fake_time_available() { return *faketime_lib != '\0' && access(faketime_lib, R_OK) == 0; }

std::string fake_time_missing() {
  return fake_time_available() ? "" : "libfaketime is not installed (Debian package faketime)";
}

int unprivileged_uid() {
  const passwd *pw = getpwnam("nobody");
  return pw ? int(pw->pw_uid) : -1;
}

namespace {

// True when the user can run the program at that path (in a child that becomes it).
bool can_run_as(int uid, const std::string &program) {
  const pid_t pid = fork();
  if (pid == 0) {
    const bool ok = setgroups(0, nullptr) == 0 && setgid(gid_t(uid)) == 0 &&
                    setuid(uid_t(uid)) == 0 && access(program.c_str(), X_OK) == 0;
    _exit(ok ? 0 : 1);
  }
  int ws = 0;
  return pid > 0 && waitpid(pid, &ws, 0) == pid && WIFEXITED(ws) && WEXITSTATUS(ws) == 0;
}

// The program copied into a folder of its own beside the tests' temporary
// folders, for the lifetime of the test process.
struct ProgramCopy {
  TempDir dir;
  std::string path = dir / "tesseda";
  bool made = false;
  ProgramCopy() {
    chmod(dir.path.c_str(), 0755);
    std::error_code ec;
    made = std::filesystem::copy_file(TESSEDA_BIN, path, ec) && chmod(path.c_str(), 0755) == 0;
  }
};

struct Unprivileged {
  std::string why_not;
  int uid = -1;         // -1: the test's own user, already refused by modes
  std::string program;  // empty: the program just built
};

const Unprivileged &unprivileged() {
  static const Unprivileged found = [] {
    Unprivileged u;
    if (geteuid() != 0) return u;
    u.uid = unprivileged_uid();
    if (u.uid < 0) {
      u.why_not = "no unprivileged user (nobody) to run as";
      return u;
    }
    static ProgramCopy copy;
    u.program = copy.path;
    if (!copy.made)
      u.why_not = "the program could not be copied to " + copy.dir.path;
    else if (!can_run_as(u.uid, copy.path))
      u.why_not = "user nobody cannot reach the program's copy in " + copy.dir.path;
    return u;
  }();
  return found;
}

}  // namespace

std::string set_unprivileged(RunOptions &opt) {
  const Unprivileged &u = unprivileged();
  opt.uid = u.uid;
  opt.program = u.program;
  return u.why_not;
}

std::string unprivileged_program_words() {
  const Unprivileged &u = unprivileged();
  if (u.uid < 0) return shell_quoted(TESSEDA_BIN);
  return as_user_words(u.uid) + shell_quoted(u.program);
}

std::string as_user_words(int uid) {
  const std::string id = std::to_string(uid);
  return "setpriv --reuid=" + id + " --regid=" + id + " --clear-groups ";
}
