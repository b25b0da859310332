// Login and logout accounting: one booking read, changed and rewritten in the
// binary log, and its lines appended to the text log, all under one exclusive
// lock that is never held while the user is asked for an estimate, nor while the
// track file is scanned: the sizes are measured first, so no run waits for
// another's scan.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos_file.h"
#include "tesseda/booking.h"
#include "tesseda/header_record.h"
#include "tesseda/tesseda.h"
#include "tesseda/tsfs.h"

namespace {

constexpr char estimated_marker[] = "    ** estimated time **    ";
static_assert(sizeof(estimated_marker) - 1 == 28, "the marker is as wide as a user name");

// A name into last_name: the text and its zero, at most 29 bytes of the 30.
void put_last_name(const char *name) {
  const std::size_t n = std::min<std::size_t>(std::strlen(name), sizeof dat.last_name - 1);
  std::memcpy(dat.last_name, name, n);
  dat.last_name[n] = '\0';
}

// Asks for the forgotten period's hours and minutes below message 6. Null when
// the user left the editor with Esc (or input ended). The fields returned lie in
// the caller's buffer, so they stay readable after the return.
char **ask_estimate(char (&edit_buffer)[500]) {
  cmd_msg(msg_estimate_question, file.log_name.c_str(), colour_error);
  const int row = wherey() - question_rows_up;
  int xyfl[3][3] = {{estimate_hours_column, row, estimate_field_width},
                    {estimate_minutes_column, row, estimate_field_width},
                    {0, 0, 0}};
  std::memset(edit_buffer, ' ', sizeof edit_buffer);
  char **fields = editor(xyfl, edit_buffer, 1, '0', '9', colour_field, colour_error);
  gotoxy(80, wherey() + 2);
  stdout_newlines(2);
  return fields;
}

// The moment of a booking, from one reading of the clock: taken under the
// exclusive lock, by the attempt that books, so the entries stay in the order
// of their times.
void stamp_entry(const ClockReading &now) { stamp_fields(now, dat.last_date, dat.last_time); }

BookingResult result_of(RecordRead r) {
  return r == RecordRead::corrupt ? booking_record_corrupt : booking_record_unusable;
}

// Books the login on the record read under the exclusive lock: the estimated
// entry first when an estimate was given, all lines in one append.
BookingResult book_login(JournalFiles &j, Booking &b, char **estimate, std::int32_t scanned_size,
                         const char *user_name, Reason &why) {
  if (!open_text_log(j, b, why)) return booking_text_log_failed;
  std::vector<LogEntry> entries;
  const ClockReading now = clock_now();
  dat.l_in_time = now.instant;
  stamp_entry(now);
  if (estimate != nullptr) {
    const std::uint32_t secs = std::uint32_t(hr_min_2_secs(estimate));
    dat.total_entrys = std::uint16_t(dat.total_entrys + 1);
    dat.total_time += secs;
    dat.l_out_time = dat.l_in_time + secs;
    put_last_name(estimated_marker);
    entries.push_back({EntryLine::logout, dat});
  }
  dat.total_entrys = std::uint16_t(dat.total_entrys + 1);
  dat.last_entry = 1;
  dat.total_size = scanned_size;
  dat.last_size = dat.total_size;
  put_last_name(user_name);
  entries.push_back({EntryLine::login, dat});
  const std::string lines = text_log_lines(file.log_name, dat, b.text.held_nothing, entries);
  return commit_booking(j, b, lines, why);
}

// No lock is held while the user types the estimate: the record is read under a
// shared lock, the lock released for the question, and the record read again
// under the exclusive lock. When it changed meanwhile, the answer is dropped and
// the login starts over on what is there now.
BookingResult log_in(JournalFiles &j, const char *user_name, Reason &why) {
  const std::int32_t scanned_size = tsfs(*j.reads);
  Booking b;
  char edit_buffer[500];
  for (;;) {
    RecordImage seen{};
    RecordRead r = read_record(j, b.record, true, Lock::shared, &seen, why);
    if (r != RecordRead::ok) return result_of(r);
    char **estimate = nullptr;
    if (dat.last_entry != 0) {
      if (!unlock(j, b.record.fd, why)) {
        abandon_booking(j, b);
        return booking_record_unusable;
      }
      estimate = ask_estimate(edit_buffer);
      if (estimate == nullptr) {
        abandon_booking(j, b);
        return booking_estimate_abandoned;
      }
    }
    r = read_record(j, b.record, true, Lock::exclusive, &b.before, why);
    if (r != RecordRead::ok) return result_of(r);
    if (dat.last_entry == 0) return book_login(j, b, nullptr, scanned_size, user_name, why);
    if (estimate != nullptr && b.before == seen)
      return book_login(j, b, estimate, scanned_size, user_name, why);
  }
}

BookingResult log_out(JournalFiles &j, const char *user_name, Reason &why) {
  const std::int32_t scanned_size = tsfs(*j.reads);
  Booking b;
  const RecordRead r = read_record(j, b.record, true, Lock::exclusive, &b.before, why);
  if (r != RecordRead::ok) return result_of(r);
  if (dat.last_entry == 0) {
    abandon_booking(j, b);
    return booking_nobody_logged_in;
  }
  if (!open_text_log(j, b, why)) return booking_text_log_failed;
  const ClockReading now = clock_now();
  stamp_entry(now);
  dat.total_time += period_secs(dat.l_in_time, now.instant);
  dat.l_out_time = now.instant;
  dat.total_entrys = std::uint16_t(dat.total_entrys + 1);
  dat.last_entry = 0;
  dat.total_size = scanned_size;
  put_last_name(user_name);
  const LogEntry entry{EntryLine::logout, dat};
  const std::string lines =
      text_log_lines(file.log_name, dat, b.text.held_nothing, std::span(&entry, 1));
  return commit_booking(j, b, lines, why);
}

// A field's decimal value: leading blanks skipped, digits up to the first other character.
std::int16_t field_value(const char *field) {
  while (*field == ' ') ++field;
  std::int16_t value = 0;
  for (; *field >= '0' && *field <= '9'; ++field)
    value = std::int16_t(value * 10 + (*field - '0'));
  return value;
}

}  // namespace

BookingResult log_in_out(JournalFiles &j, BookingKind kind, const char *user_name, Reason &why) {
  return kind == BookingKind::login ? log_in(j, user_name, why) : log_out(j, user_name, why);
}

std::int32_t hr_min_2_secs(char **input) {
  const std::int32_t hours = field_value(input[0]);
  const std::int32_t minutes = field_value(input[1]);
  return hours * 3600 + minutes * 60;
}
