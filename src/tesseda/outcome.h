// How a command ends: each outcome with its panel, its colour, the exit status
// and whether it is a failure that standard error hears of, in one table; and
// the value a command hands back to main, carrying the reason when it failed.
#pragma once

#include <string>

#include "platform/failure_reason.h"
#include "tesseda/codes.h"

// The exit statuses, one per way a run can end.
enum ExitStatus : int {
  exit_success = 0,
  exit_unknown_command = 1,
  exit_too_few_arguments = 2,
  exit_log_not_found = 3,
  exit_cannot_open = 4,
  exit_not_a_journal = 5,
  exit_estimate_abandoned = 6,
  exit_cannot_logout = 7,
  exit_overwrite_declined = 8,
  exit_cannot_create = 9,
  exit_info_log_not_found = 10,
  exit_info_cannot_open = 11,
  exit_info_not_a_journal = 12,
  // The transcript or the terminal could not be written: never a success,
  // whatever the command did (and what it changed stays changed).
  exit_output_failed = 13,
};

enum class Outcome {
  usage_shown,
  unknown_command,
  too_few_arguments,
  log_not_found,
  log_unopened,
  log_corrupt,
  estimate_abandoned,
  nobody_logged_in,
  text_log_unopened,
  entry_logged,
  create_failed,
  overwrite_declined,
  journal_created,
  info_log_not_found,
  info_log_unopened,
  info_log_corrupt,
  info_shown,
  output_failed,
};

// Whether standard error hears of an outcome. The two outcomes the user chose
// (an abandoned estimate, a journal not overwritten) are no failure; the same
// two taken from the end of input (a script's run over an open period) were
// nobody's choice.
enum class Failure { no, yes, unless_chosen };

// When the outcome's panel is shown: at the end, by end_with; before, as the
// question that the outcome answers; or not at all.
enum class Shown { at_end, asked_before, never };

struct OutcomeRow {
  Outcome outcome;
  Message message;
  int colour;
  ExitStatus status;
  Failure failure;
  Shown panel;
  bool usage_after;         // the usage panel follows, for a command line at fault
  const char *fixed_reason; // standard error's text where no panel gives it
};

const OutcomeRow &outcome_row(Outcome o);

// A command's end as main receives it: the outcome and, for a failure, what
// standard error says of it (the panel's text, and the reason of the call that
// failed when one did).
struct Ending {
  Outcome outcome = Outcome::usage_shown;
  std::string reason;
  Reason why;
  ExitStatus status() const { return outcome_row(outcome).status; }
};

// How a command ends: its panel shown, its Ending made.
Ending end_with(Outcome o, const std::string &name = "", const Reason &why = {});
// An outcome without a panel, with the reason why.
Ending end_without_panel(Outcome o, const Reason &why);
// True when standard error is to hear of this ending.
// The user's own choice counts as a failure only where input_ended: the end of
// input answered the question.
bool is_failure(const Ending &e, bool input_ended);
