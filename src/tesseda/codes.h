// The system's numbered codes under their names: the message panels, their
// colours, the panel's geometry that the questions rely on, the results of a
// booking and the selectors of the text log's lines.
#pragma once

#include <cstdint>

// The panels of cmd_msg, by the number the catalogue knows them by.
enum Message : int {
  msg_none = 0,  // no panel: the outcome is told on standard error only
  msg_unknown_command = 1,
  msg_too_few_arguments = 2,
  msg_log_not_found = 3,
  msg_cannot_open = 4,
  msg_not_a_journal = 5,
  msg_estimate_question = 6,
  msg_cannot_logout = 7,
  msg_entry_logged = 8,
  msg_overwrite_question = 9,
  msg_cannot_create = 10,
  msg_journal_created = 11,
  msg_journal_info = 12,
  msg_usage = 20,
};

// Text attributes (foreground + 16 * background): white on blue tells, yellow on
// red warns or asks; the estimate's fields are edited light grey on black.
constexpr int colour_information = 23;
constexpr int colour_error = 78;
constexpr int colour_field = 7;

// Where the questions wait: both ask on the panel's row 5, which lies this many
// rows above the row cmd_msg leaves the cursor on.
constexpr int question_rows_up = 4;
constexpr int overwrite_answer_column = 58;  // two columns after "y/n"
// The estimate's two fields on the row of "( hrs, min )   :": the hours in the
// blanks before the colon, the minutes right after it.
constexpr int estimate_hours_column = 67;
constexpr int estimate_minutes_column = 70;
constexpr int estimate_field_width = 2;

// What log_in_out gives for a booking.
enum BookingResult : std::int16_t {
  booking_done = 0,
  booking_record_unusable = 1,  // the journal could not be opened, read or written
  booking_record_corrupt = 2,
  booking_estimate_abandoned = 3,
  booking_nobody_logged_in = 4,
  booking_text_log_failed = 5,  // the text log could not be opened or appended to
};

// The two bookings that log_in_out makes.
enum class BookingKind { login, logout };
