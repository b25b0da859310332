// Login and logout accounting: one booking read, changed and rewritten in the
// binary log, and its lines appended to the text log, all under one exclusive lock.
#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "platform/console.h"
#include "tesseda/header_record.h"
#include "tesseda/tesseda.h"

namespace {

constexpr char estimated_marker[] = "    ** estimated time **    ";
static_assert(sizeof(estimated_marker) - 1 == 28, "the marker is as wide as a user name");

// Results beyond the four of the booking itself: the text log could not be
// opened or appended to, so the entry is not (fully) in it.
constexpr std::int16_t result_text_log_failed = 5;

// A name into last_name: the text and its zero, at most 29 bytes of the 30.
void put_last_name(const char *name) {
  const std::size_t n = std::min<std::size_t>(std::strlen(name), sizeof dat.last_name - 1);
  std::memcpy(dat.last_name, name, n);
  dat.last_name[n] = '\0';
}

void stamp_now_time_then_date() {
  stamp_time(dat.last_time);
  stamp_date(dat.last_date);
}

// Asks for the forgotten period's hours and minutes below message 6. Null when
// the user left the editor with Esc (or input ended). The fields returned lie in
// the caller's buffer, so they stay readable after the return.
char **ask_estimate(char (&edit_buffer)[500]) {
  cmd_msg(6, file.log_name.c_str(), 78);
  const int row = wherey() - 4;
  int xyfl[3][3] = {{67, row, 2}, {70, row, 2}, {0, 0, 0}};
  std::memset(edit_buffer, ' ', sizeof edit_buffer);
  char **fields = editor(xyfl, edit_buffer, 1, 48, 57, 7, 78);
  gotoxy(80, wherey() + 2);
  stdout_newlines(2);
  return fields;
}

struct Booking {
  int log_fd = -1;
  int text_fd = -1;
};

// Ends a booking: the text log closed, then the binary log and its lock.
std::int16_t finish(const Booking &b, std::int16_t result) {
  if (b.text_fd >= 0 && !text_log_close(b.text_fd) && result == 0)
    result = result_text_log_failed;
  if (!close_record(b.log_fd) && result == 0) result = 1;
  return result;
}

// The rewrite, then the booking's lines: the binary log first, as every booking does.
std::int16_t rewrite_and_append(const Booking &b, std::int16_t func) {
  if (!rewrite_record(b.log_fd)) return finish(b, 1);
  if (!text_log_append(b.text_fd, func)) return finish(b, result_text_log_failed);
  return finish(b, 0);
}

std::int16_t log_in(Booking &b, const char *user_name) {
  dat.l_in_time = clock_instant();
  stamp_now_time_then_date();
  char **estimate = nullptr;
  char edit_buffer[500];
  if (dat.last_entry != 0) {
    estimate = ask_estimate(edit_buffer);
    if (estimate == nullptr) return finish(b, 3);
  }
  b.text_fd = text_log_open();
  if (b.text_fd < 0) return finish(b, result_text_log_failed);
  if (estimate != nullptr) {
    const std::uint32_t secs = std::uint32_t(hr_min_2_secs(estimate));
    dat.total_entrys = std::uint16_t(dat.total_entrys + 1);
    dat.total_time += secs;
    dat.l_out_time = dat.l_in_time + secs;
    put_last_name(estimated_marker);
    if (!text_log_append(b.text_fd, 2)) return finish(b, result_text_log_failed);
    file.text = 1;
  }
  dat.total_entrys = std::uint16_t(dat.total_entrys + 1);
  dat.last_entry = 1;
  dat.total_size = tsfs();
  dat.last_size = dat.total_size;
  put_last_name(user_name);
  return rewrite_and_append(b, 1);
}

std::int16_t log_out(Booking &b, const char *user_name) {
  if (dat.last_entry == 0) return finish(b, 4);
  b.text_fd = text_log_open();
  if (b.text_fd < 0) return finish(b, result_text_log_failed);
  const std::uint32_t now = clock_instant();
  stamp_now_time_then_date();
  dat.total_time += period_secs(dat.l_in_time, now);
  dat.l_out_time = now;
  dat.total_entrys = std::uint16_t(dat.total_entrys + 1);
  dat.last_entry = 0;
  dat.total_size = tsfs();
  put_last_name(user_name);
  return rewrite_and_append(b, 2);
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

std::int16_t log_in_out(std::int16_t cmd_no, const char *user_name) {
  if (cmd_no != 1 && cmd_no != 2) return 0;
  Booking b;
  switch (read_record(true, &b.log_fd)) {
    case RecordRead::cannot_open: return 1;
    case RecordRead::corrupt: return 2;
    case RecordRead::ok: break;
  }
  return cmd_no == 1 ? log_in(b, user_name) : log_out(b, user_name);
}

std::int32_t hr_min_2_secs(char **input) {
  const std::int32_t hours = field_value(input[0]);
  const std::int32_t minutes = field_value(input[1]);
  return hours * 3600 + minutes * 60;
}
