#include "support/background.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>


#include "support/eventually.h"

Background::Background(const std::string &line) {
  pid_ = fork();
  if (pid_ == 0) {
    setpgid(0, 0);
    execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  if (pid_ > 0) setpgid(pid_, pid_);  // as the child does, whichever runs first
}

Background::~Background() { stop(); }

namespace {

// The shell's end without reaping it: its pid, and so the group's id, stays
// its own until it is reaped.
bool ended_now(pid_t pid, siginfo_t *info) {
  info->si_pid = 0;
  return waitid(P_PID, id_t(pid), info, WEXITED | WNOHANG | WNOWAIT) == 0 && info->si_pid == pid;
}

}  // namespace

bool Background::ended() const {
  siginfo_t info{};
  return pid_ <= 0 || ended_now(pid_, &info);
}

int Background::wait(std::chrono::milliseconds bound) {
  siginfo_t info{};
  if (pid_ <= 0 || !eventually([&] { return ended_now(pid_, &info); }, bound)) return -1;
  stop();
  return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
}

void Background::stop() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}
