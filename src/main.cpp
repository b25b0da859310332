#include <signal.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/error_line.h"
#include "platform/failure_reason.h"
#include "platform/tty_mode.h"
#include "tesseda/tesseda.h"

namespace {

// The transcript or the terminal could not be written: never a success, whatever
// the command did (and what it changed stays changed).
constexpr int output_failed = 13;

// Success, and the two outcomes the user chose (an abandoned estimate, a journal
// not overwritten), need no line on standard error.
bool is_failure(int status) { return status != 0 && status != 6 && status != 8; }

}  // namespace

int main(int argc, char *argv[]) {
  // A file size limit is then a failed write like any other, taken back and reported.
  signal(SIGXFSZ, SIG_IGN);
  console_start();
  int status = tsd_main(argc, argv);
  // Standard error on the terminal that shows the panels: the user has read the
  // outcome there. Asked before standard output is closed.
  const bool panels_seen_on_stderr = tty_same_terminal(STDOUT_FILENO, STDERR_FILENO);
  if (!console_finish()) status = output_failed;
  if (is_failure(status) && !panels_seen_on_stderr) {
    const std::string &message =
        status == output_failed ? std::string("Unable to write the output") : last_error_text();
    write_error_line(message, last_failure());
  }
  return status;
}
