#include "platform/error_line.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/cell_text.h"
#include "platform/failure_reason.h"

namespace {

// A name from the command line never puts a control character into a log.
std::string line_of(const std::string &message, const Reason &why) {
  std::string line = shown_text(message);
  if (why.err != 0) line += ": " + failure_text(why);
  return line + '\n';
}

void write_to_stderr(const std::string &text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += std::size_t(n);
  }
}

}  // namespace

void write_error_line(const std::string &message, const Reason &why) {
  write_to_stderr("tesseda: " + line_of(message, why));
}

void note_warning(Warnings &w, const std::string &text, const Reason &why) {
  w.lines += "tesseda: warning: " + line_of(text, why);
}

void write_warnings(const Warnings &w) { write_to_stderr(w.lines); }
