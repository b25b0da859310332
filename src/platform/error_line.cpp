#include "platform/error_line.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/cell_text.h"

void write_error_line(const std::string &message, int err) {
  std::string line = "tesseda: ";
  // A name from the command line never puts a control character into a log.
  line += shown_text(message);
  if (err != 0) line += std::string(": ") + std::strerror(err);
  line += '\n';
  ssize_t n;
  do {
    n = write(STDERR_FILENO, line.data(), line.size());
  } while (n < 0 && errno == EINTR);
}
