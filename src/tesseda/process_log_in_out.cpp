// The login and logout front end: the user name from the command line, the
// booking, and its outcome as one message and one exit status.
#include <string>

#include "platform/console.h"
#include "tesseda/tesseda.h"
#include "tesseda/user_name.h"

namespace {

Outcome outcome_of(BookingResult r) {
  switch (r) {
    case booking_done: return Outcome::entry_logged;
    case booking_record_unusable: return Outcome::log_unopened;
    case booking_record_corrupt: return Outcome::log_corrupt;
    case booking_estimate_abandoned: return Outcome::estimate_abandoned;
    case booking_nobody_logged_in: return Outcome::nobody_logged_in;
    case booking_text_log_failed: return Outcome::text_log_unopened;
  }
  return Outcome::text_log_unopened;
}

}  // namespace

Ending process_log_in_out(JournalFiles &j, int argc, char *argv[], BookingKind kind) {
  if (!file.log) return end_with(Outcome::log_not_found, file.log_name);
  const std::string user_name = fit_user_name(argc, argv);
  Reason why;
  const Outcome o = outcome_of(log_in_out(j, kind, user_name.c_str(), why));
  // The text log's failure names the text log, every other outcome the journal.
  const Ending e = end_with(o,
                            o == Outcome::entry_logged || o == Outcome::text_log_unopened
                                ? file.text_name
                                : file.log_name,
                            why);
  if (o == Outcome::entry_logged) _setcursortype(cursor_normal);
  return e;
}
