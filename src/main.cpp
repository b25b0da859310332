#include <signal.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/error_line.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/tty_mode.h"
#include "tesseda/tesseda.h"

int main(int argc, char *argv[]) {
  // Static: the exit hook that restores the terminal and writes the transcript
  // runs after main returns, and still needs it.
  static Platform context;
  platform_set_up(context);
  // A file size limit is then a failed write like any other, taken back and reported.
  signal(SIGXFSZ, SIG_IGN);
  console_start();
  Ending ending = tsd_main(context.journal, argc, argv);
  // Standard error on the terminal that shows the panels: the user has read the
  // outcome there. Asked before standard output is closed.
  const bool panels_seen_on_stderr = tty_same_terminal(STDOUT_FILENO, STDERR_FILENO);
  Reason output_why;
  if (!console_finish(output_why)) ending = end_without_panel(Outcome::output_failed, output_why);
  if (is_failure(ending, input_has_ended()) && !panels_seen_on_stderr)
    write_error_line(ending.reason, ending.why);
  write_warnings(context.journal.warnings);
  return ending.status();
}
