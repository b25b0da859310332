/*
 * Keeps one count of the bytes taken, which moves both the source and the pwrite offset past them.
 */
#include "platform/write_all.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

bool write_all(int fd, const void *data, std::size_t size, long offset,
               const volatile sig_atomic_t *stop_at_signal) {
  const char *bytes = static_cast<const char *>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = offset < 0 ? write(fd, bytes + done, size - done)
                                 : pwrite(fd, bytes + done, size - done, off_t(offset) + off_t(done));
    // The flag is looked at only after an interrupted call: when set, it stops no write that
    // succeeds.
    if (n < 0 && errno == EINTR && (stop_at_signal == nullptr || *stop_at_signal == 0)) continue;
    if (n == 0) errno = EIO;  // took nothing, and said no more
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return true;
}
