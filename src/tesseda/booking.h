// The write set of one booking: the record rewritten and flushed, then all of its
// text log lines in one flushed append. On any failure what was written is taken
// back, the lines first, then the record: a run stopped in between leaves the
// record one booking ahead of the text log, which the next booking's mend
// explains. Where the lines cannot be taken back the entry stands in both files,
// and the user is told: a number is never used twice.
#pragma once

#include <string>

#include "tesseda/header_record.h"
#include "tesseda/tesseda.h"

struct Booking {
  RecordFile record;     // the binary log, locked exclusively
  RecordImage before{};  // the record as read, written back on failure
  TextLogFile text;      // the text log, opened before anything changed
};

// Opens the text log, creating it when missing, and appends what a stopped run
// left missing at its end (text_log_mend), flushed, before the booking changes
// anything: those lines tell of entries that the record already counts, so they
// stay whatever becomes of the booking, and a booking stopped in its turn
// leaves the text log one booking behind, never more. False (both files
// closed, the text log as it was) when that failed, with the reason in why.
bool open_text_log(JournalFiles &j, Booking &b, Reason &why);

// Writes the booking of dat and the lines, then closes both files: booking_done,
// or the file whose call failed, booking_record_unusable or
// booking_text_log_failed, with that call's reason in why. On a failure what
// was written is undone, as far as the disk allows.
BookingResult commit_booking(JournalFiles &j, Booking &b, const std::string &lines, Reason &why);

// Closes both files of a booking that wrote nothing.
void abandon_booking(JournalFiles &j, Booking &b);
