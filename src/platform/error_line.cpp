#include "platform/error_line.h"

#include <unistd.h>

#include "platform/cell_text.h"
#include "platform/failure_reason.h"
#include "platform/write_all.h"

namespace {

// A name from the command line never puts a control character into a log.
std::string line_of(const std::string &message, const Reason &why) {
  std::string line = shown_text(message);
  if (why.err != 0) line += ": " + failure_text(why);
  return line + '\n';
}

// Standard error takes what it can; there is nowhere else to tell of it.
void write_to_stderr(const std::string &text) { write_all(STDERR_FILENO, text.data(), text.size()); }

}  // namespace

void write_error_line(const std::string &message, const Reason &why) {
  write_to_stderr("tesseda: " + line_of(message, why));
}

void note_warning(Warnings &w, const std::string &text, const Reason &why) {
  w.lines += "tesseda: warning: " + line_of(text, why);
}

void write_warnings(const Warnings &w) { write_to_stderr(w.lines); }
