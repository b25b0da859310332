#include "tesseda/outcome.h"

#include <iterator>

#include "tesseda/tesseda.h"

namespace {

constexpr int info = colour_information, error = colour_error;
constexpr Failure no = Failure::no, yes = Failure::yes, chosen = Failure::unless_chosen;
constexpr Shown at_end = Shown::at_end, asked = Shown::asked_before;

constexpr OutcomeRow outcomes[] = {
    {Outcome::usage_shown, msg_usage, info, exit_success, no, at_end, false, nullptr},
    {Outcome::unknown_command, msg_unknown_command, error, exit_unknown_command, yes, at_end,
     true, nullptr},
    {Outcome::too_few_arguments, msg_too_few_arguments, error, exit_too_few_arguments, yes,
     at_end, true, nullptr},
    {Outcome::log_not_found, msg_log_not_found, error, exit_log_not_found, yes, at_end, false,
     nullptr},
    {Outcome::log_unopened, msg_cannot_open, error, exit_cannot_open, yes, at_end, false,
     nullptr},
    {Outcome::log_corrupt, msg_not_a_journal, error, exit_not_a_journal, yes, at_end, false,
     nullptr},
    // Message 6, shown before the estimate, stays the last panel.
    {Outcome::estimate_abandoned, msg_estimate_question, error, exit_estimate_abandoned, chosen,
     asked, false, nullptr},
    {Outcome::nobody_logged_in, msg_cannot_logout, error, exit_cannot_logout, yes, at_end, false,
     nullptr},
    {Outcome::text_log_unopened, msg_cannot_open, error, exit_cannot_open, yes, at_end, false,
     nullptr},
    {Outcome::entry_logged, msg_entry_logged, info, exit_success, no, at_end, false, nullptr},
    {Outcome::create_failed, msg_cannot_create, error, exit_cannot_create, yes, at_end, false,
     nullptr},
    {Outcome::overwrite_declined, msg_overwrite_question, error, exit_overwrite_declined, chosen,
     asked, false, nullptr},
    {Outcome::journal_created, msg_journal_created, info, exit_success, no, at_end, false,
     nullptr},
    {Outcome::info_log_not_found, msg_log_not_found, error, exit_info_log_not_found, yes, at_end,
     false, nullptr},
    {Outcome::info_log_unopened, msg_cannot_open, error, exit_info_cannot_open, yes, at_end,
     false, nullptr},
    {Outcome::info_log_corrupt, msg_not_a_journal, error, exit_info_not_a_journal, yes, at_end,
     false, nullptr},
    {Outcome::info_shown, msg_journal_info, info, exit_success, no, at_end, false, nullptr},
    {Outcome::output_failed, msg_none, error, exit_output_failed, yes, Shown::never, false,
     "Unable to write the output"},
};

constexpr bool rows_in_order() {
  for (std::size_t i = 0; i < std::size(outcomes); ++i)
    if (static_cast<std::size_t>(outcomes[i].outcome) != i) return false;
  return true;
}
static_assert(rows_in_order(), "the table has one row per outcome, in the enum's order");

// The question's text, without its colon, and what was taken for the answer.
std::string unanswered(const std::string &question) {
  std::string line = question;
  while (!line.empty() && (line.back() == ' ' || line.back() == ':')) line.pop_back();
  return line + ": the input ended before an answer, nothing was written";
}

// Shows the outcome's panel where it is due at the end (the name fills its
// message), and the usage panel after it for a command line at fault.
void show_end_panel(Outcome o, const std::string &name) {
  const OutcomeRow &row = outcome_row(o);
  if (row.panel != Shown::at_end) return;
  cmd_msg(row.message, name.c_str(), row.colour);
  if (row.usage_after) cmd_msg(msg_usage, "", colour_information);
}

// The Ending of an outcome: for a failure, the panel's text and the reason why
// of the call that failed (none where nothing failed on the host: a journal not
// found, a corrupt one); for a choice that the end of input made, the question.
Ending ending_of(Outcome o, const std::string &name, const Reason &why) {
  const OutcomeRow &row = outcome_row(o);
  Ending e;
  e.outcome = o;
  if (row.failure == Failure::unless_chosen) {
    e.reason = unanswered(panel_text(row.message, name.c_str()));
  } else if (row.failure == Failure::yes) {
    e.reason = panel_text(row.message, name.c_str());
    e.why = why;
  }
  return e;
}

}  // namespace

const OutcomeRow &outcome_row(Outcome o) { return outcomes[static_cast<std::size_t>(o)]; }

Ending end_with(Outcome o, const std::string &name, const Reason &why) {
  show_end_panel(o, name);
  return ending_of(o, name, why);
}

Ending end_without_panel(Outcome o, const Reason &why) {
  Ending e;
  e.outcome = o;
  e.reason = outcome_row(o).fixed_reason;
  e.why = why;
  return e;
}

bool is_failure(const Ending &e, bool input_ended) {
  switch (outcome_row(e.outcome).failure) {
    case Failure::no: return false;
    case Failure::yes: return true;
    case Failure::unless_chosen: return input_ended;
  }
  return true;
}
