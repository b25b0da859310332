// The cursor question's cost and safety in one run: on a terminal played here
// (a pseudo-terminal whose answer comes after a chosen delay, or never), a run
// that reads no key (info on a missing journal) is timed, and what reached the
// next reader of the terminal (the shell) is looked at. Prints one line a delay:
// the delay, the run's wall time, and whether any byte of the answer leaked.
#include <cstdio>
#include <string>

#include "platform/config.h"
#include "support/fake_terminal.h"
#include "support/temp_dir.h"

int main() {
  constexpr int never = -1;
  const int delays_ms[] = {0, 200, 900, 1500, 2500, 4000, 4800, 5500, 7000, never};
  std::printf("start wait %d ms, late answers awaited up to %d ms after the question\n",
              cursor_report_timeout_ms, cursor_report_late_ms);
  std::printf("%-10s %-10s %s\n", "answer", "run", "reached the shell");
  for (int delay : delays_ms) {
    TempDir dir;
    FakeTerminalPlan plan;
    plan.args = {"info", "j"};
    plan.dir = dir.path;
    plan.reply_after_ms = delay;
    const FakeTerminalRun run = run_on_fake_terminal(plan);
    const bool leaked = run.left_for_shell.find('\x1b') != std::string::npos ||
                        run.shown.find("[5;1R") != std::string::npos;
    const std::string when = delay == never ? "never" : std::to_string(delay) + " ms";
    std::printf("%-10s %6.2f s   %s\n", when.c_str(), run.seconds, leaked ? "LEAKED" : "nothing");
  }
  return 0;
}
