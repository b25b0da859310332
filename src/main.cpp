#include <signal.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/error_line.h"
#include "platform/failure_reason.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/tty_mode.h"
#include "tesseda/tesseda.h"

namespace {

// The transcript or the terminal could not be written: never a success, whatever
// the command did (and what it changed stays changed).
constexpr int output_failed = 13;

constexpr int estimate_abandoned = 6, overwrite_declined = 8;

// Success, and the two outcomes the user chose (an abandoned estimate, a journal
// not overwritten), need no line on standard error; the same two taken from the
// end of input (a script's run over an open period) were nobody's choice.
bool is_failure(int status) {
  if (status == estimate_abandoned || status == overwrite_declined) return input_has_ended();
  return status != 0;
}

// The panel's text, without the question's colon, and what was taken for the answer.
std::string unanswered(const std::string &question) {
  std::string text = question;
  while (!text.empty() && (text.back() == ' ' || text.back() == ':')) text.pop_back();
  return text + ": the input ended before an answer, nothing was written";
}

}  // namespace

int main(int argc, char *argv[]) {
  // Static: the exit hook that restores the terminal and writes the transcript
  // runs after main returns, and still needs it.
  static Platform context;
  platform_set_up(context);
  // A file size limit is then a failed write like any other, taken back and reported.
  signal(SIGXFSZ, SIG_IGN);
  console_start();
  int status = tsd_main(argc, argv);
  // Standard error on the terminal that shows the panels: the user has read the
  // outcome there. Asked before standard output is closed.
  const bool panels_seen_on_stderr = tty_same_terminal(STDOUT_FILENO, STDERR_FILENO);
  if (!console_finish()) status = output_failed;
  if (is_failure(status) && !panels_seen_on_stderr) {
    if (status == estimate_abandoned || status == overwrite_declined)
      write_error_line(unanswered(last_error_text()), 0);
    else
      write_error_line(status == output_failed ? std::string("Unable to write the output")
                                               : last_error_text(),
                       last_failure());
  }
  write_warnings();
  return status;
}
