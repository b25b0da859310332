#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

const char *const faketime_lib = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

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
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) return {};
  std::vector<std::string> env = child_env(opt);
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    dup2(in[0], 0), dup2(out[1], 1), dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    setsid();  // no controlling terminal: nothing reaches the test's own terminal
    if (chdir(opt.dir.c_str()) != 0) _exit(126);
    if (opt.uid >= 0 && (setgid(gid_t(opt.uid)) != 0 || setuid(uid_t(opt.uid)) != 0)) _exit(126);
    std::vector<char *> argv, envp;
    std::string prog = TESSEDA_BIN;
    argv.push_back(prog.data());
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string &e : env) envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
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

bool fake_time_available() { return access(faketime_lib, R_OK) == 0; }

int unprivileged_uid() {
  const passwd *pw = getpwnam("nobody");
  return pw ? int(pw->pw_uid) : -1;
}
