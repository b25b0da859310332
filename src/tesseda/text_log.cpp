// The text log: the human-readable history of a journal, only ever appended to.
// Each call's text is composed whole and written with one append, so the lines
// of two runs never mix and a failed append is known.
#include <fcntl.h>

#include <string>

#include "platform/dos_file.h"
#include "platform/format_text.h"
#include "tesseda/tesseda.h"
#include "tesseda/user_name.h"

namespace {

constexpr char title[] = "Tesseda journal of project time and size";
static_assert(sizeof(title) - 1 == 40, "the title is 40 characters");

void append_title_block(std::string &out) {
  const std::string date(field_text(dat.create_date));
  const std::string time(field_text(dat.create_time));
  out += "\n ";
  out += title;
  out += format_text("\n Text log for %s created %s %s\n\n", file.log_name.c_str(),
                     date.c_str(), time.c_str());
}

// "login" is followed by three blanks and "logout" by two, so the columns line up.
constexpr char login_line[] = " %4u login   %s   %s   %s   %ld\n";
constexpr char logout_line[] = " %4u logout  %s   %s   %s   %ld\n";

__attribute__((format(printf, 2, 0))) void append_entry_line(std::string &out,
                                                             const char *format) {
  const std::string name = name_column(field_text(dat.last_name));
  const std::string time(field_text(dat.last_time));
  const std::string date(field_text(dat.last_date));
  out += format_text(format, unsigned(dat.total_entrys), name.c_str(), time.c_str(),
                     date.c_str(), long(dat.total_size));
}

void append_period_summary(std::string &out) {
  const std::uint32_t duration = period_secs(dat.l_in_time, dat.l_out_time);
  const auto change = static_cast<std::int32_t>(static_cast<std::uint32_t>(dat.total_size) -
                                                static_cast<std::uint32_t>(dat.last_size));
  std::uint32_t hr = 0;
  int min = 0, sec = 0;
  secs_2_hr_min_sec(duration, &hr, &min, &sec);
  out += format_text("      Time this entry %02u:%02d:%02d  Source files size change %ld bytes\n\n",
                     unsigned(hr), min, sec, long(change));
}

std::string with_crlf(const std::string &text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

std::uint32_t period_secs(std::uint32_t from, std::uint32_t to) {
  // A clock set back between login and logout still gives the period's length.
  const std::uint32_t d = to - from;
  return static_cast<std::int32_t>(d) < 0 ? 0u - d : d;
}

void secs_2_hr_min_sec(std::uint32_t secs, std::uint32_t *hr, int *min, int *sec) {
  *sec = static_cast<int>(secs % 60);
  secs /= 60;
  *min = static_cast<int>(secs % 60);
  *hr = secs / 60;
}

int text_log_open() { return dos_open(file.text_name, O_WRONLY | O_APPEND | O_CREAT, 0644); }

bool text_log_append(int fd, std::int16_t func) {
  std::string text;
  if (file.text == 0) append_title_block(text);
  if (func == 1) append_entry_line(text, login_line);
  if (func == 2) {
    append_entry_line(text, logout_line);
    append_period_summary(text);
  }
  if (text.empty()) return true;
  const std::string bytes = with_crlf(text);
  return append_all(fd, bytes);
}

bool text_log_close(int fd) { return close_file(fd); }

void update_log(std::int16_t func) {
  int fd = text_log_open();
  if (fd < 0) return;
  text_log_append(fd, func);
  text_log_close(fd);
}
