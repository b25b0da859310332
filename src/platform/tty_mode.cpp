#include "platform/tty_mode.h"

#include <termios.h>
#include <unistd.h>

namespace {

// Standard input and the controlling terminal are the only descriptors read raw.
constexpr int max_saved = 4;
struct Saved {
  int fd = -1;
  termios mode{};
};
Saved saved[max_saved];
volatile int saved_count = 0;

Saved *find(int fd) {
  for (int i = 0; i < saved_count; ++i)
    if (saved[i].fd == fd) return &saved[i];
  return nullptr;
}

}  // namespace

bool tty_raw_begin(int fd) {
  termios mode;
  if (tcgetattr(fd, &mode) != 0) return false;
  if (find(fd) == nullptr) {
    if (saved_count == max_saved) return false;
    saved[saved_count].mode = mode;
    saved[saved_count].fd = fd;
    saved_count = saved_count + 1;
  }
  termios raw = find(fd)->mode;
  raw.c_lflag &= ~tcflag_t(ECHO | ICANON | ISIG | IEXTEN);
  raw.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &raw) == 0;
}

void tty_raw_end(int fd) {
  if (const Saved *s = find(fd)) tcsetattr(fd, TCSANOW, &s->mode);
}

void tty_restore_all() {
  for (int i = 0; i < saved_count; ++i) tcsetattr(saved[i].fd, TCSANOW, &saved[i].mode);
}
