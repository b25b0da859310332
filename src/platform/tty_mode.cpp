#include "platform/tty_mode.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>


namespace {

using Saved = TerminalModes::Saved;

// The terminal itself, also behind /dev/tty (whose own node names no terminal).
bool tty_device(int fd, dev_t &device) {
#ifdef TIOCGDEV
  unsigned int real = 0;
  if (ioctl(fd, TIOCGDEV, &real) == 0) {
    device = real;
    return true;
  }
#endif
  struct stat st{};
  if (fstat(fd, &st) != 0) return false;
  device = st.st_rdev;
  return true;
}

Saved *find(TerminalModes &m, int fd) {
  dev_t device = 0;
  if (!tty_device(fd, device)) return nullptr;
  for (int i = 0; i < m.saved_count; ++i)
    if (m.saved[i].device == device) return &m.saved[i];
  if (m.saved_count == TerminalModes::max_saved) return nullptr;
  Saved &s = m.saved[m.saved_count];
  if (tcgetattr(fd, &s.mode) != 0) return nullptr;
  s.fd = fd;
  s.device = device;
  m.saved_count = m.saved_count + 1;
  return &s;
}

// A mode set from a background process group would stop the program: with
// SIGTTOU blocked the terminal takes it instead.
void set_mode(int fd, const termios &mode) {
  sigset_t ttou, before;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &before);
  tcsetattr(fd, TCSANOW, &mode);
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

void enter_raw(Saved &s) {
  termios raw = s.mode;
  raw.c_lflag &= ~tcflag_t(ECHO | ICANON | IEXTEN);
  raw.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  set_mode(s.fd, raw);
  s.raw = 1;
}

}  // namespace

bool tty_in_foreground(int fd) { return tcgetpgrp(fd) == getpgrp(); }

bool tty_in_background(int fd) {
  const pid_t foreground = tcgetpgrp(fd);  // fails for a terminal that is not ours
  return foreground > 0 && foreground != getpgrp();
}

bool tty_raw_begin(TerminalModes &m, int fd) {
  if (!isatty(fd)) return false;
  Saved *s = find(m, fd);
  if (s == nullptr) return false;
  s->wanted = 1;
  // From the background the read stops the program; raw mode comes with the
  // continue that brings it to the foreground.
  if (!s->raw && !tty_in_background(fd)) enter_raw(*s);
  return true;
}

bool tty_raw_wanted(const TerminalModes &m, int fd) {
  if (!isatty(fd)) return false;
  dev_t device = 0;
  if (!tty_device(fd, device)) return false;
  for (int i = 0; i < m.saved_count; ++i)
    if (m.saved[i].device == device) return m.saved[i].wanted != 0;
  return false;
}

void tty_raw_end(TerminalModes &m, int fd) {
  if (!isatty(fd)) return;
  Saved *s = find(m, fd);
  if (s == nullptr) return;
  s->wanted = 0;
  if (s->raw) set_mode(s->fd, s->mode);
  s->raw = 0;
}

void tty_restore_all(TerminalModes &m) {
  for (int i = 0; i < m.saved_count; ++i) {
    if (m.saved[i].raw) set_mode(m.saved[i].fd, m.saved[i].mode);
    m.saved[i].raw = 0;
  }
}

void tty_raw_resume(TerminalModes &m) {
  for (int i = 0; i < m.saved_count; ++i)
    if (m.saved[i].wanted && !m.saved[i].raw && !tty_in_background(m.saved[i].fd)) enter_raw(m.saved[i]);
}

bool tty_same_terminal(int a, int b) {
  dev_t da = 0, db = 0;
  return isatty(a) && isatty(b) && tty_device(a, da) && tty_device(b, db) && da == db;
}
