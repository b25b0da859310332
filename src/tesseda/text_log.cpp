// The text log: the human-readable history of a journal, only ever appended to.
// Each call's text is composed whole and written with one append, so the lines
// of two runs never mix and a failed append is known.
#include <fcntl.h>

#include <string>

#include "platform/cell_text.h"
#include "platform/dos_file.h"
#include "platform/format_text.h"
#include "tesseda/tesseda.h"
#include "tesseda/user_name.h"

namespace {

constexpr char title[] = "Tesseda journal of project time and size";
static_assert(sizeof(title) - 1 == 40, "the title is 40 characters");

// The names and the record's texts are outside text: in the history they are what
// the screen would show, so no record can put a control into the text log or forge
// a line of it.
void append_title_block(std::string &out, const std::string &log_name, const Data &journal) {
  const std::string date = shown_text(field_text(journal.create_date));
  const std::string time = shown_text(field_text(journal.create_time));
  out += "\n ";
  out += title;
  const std::string name = shown_text(log_name);
  out += format_text("\n Text log for %s created %s %s\n\n", name.c_str(),
                     date.c_str(), time.c_str());
}

// "login" is followed by three blanks and "logout" by two, so the columns line up.
constexpr char login_line[] = " %4u login   %s   %s   %s   %ld\n";
constexpr char logout_line[] = " %4u logout  %s   %s   %s   %ld\n";

__attribute__((format(printf, 2, 0))) void append_entry_line(std::string &out,
                                                             const char *format, const Data &d) {
  const std::string name = name_column(field_text(d.last_name));
  const std::string time = shown_text(field_text(d.last_time));
  const std::string date = shown_text(field_text(d.last_date));
  out += format_text(format, unsigned(d.total_entrys), name.c_str(), time.c_str(), date.c_str(),
                     long(d.total_size));
}

void append_period_summary(std::string &out, const Data &d) {
  const std::uint32_t duration = period_secs(d.l_in_time, d.l_out_time);
  const auto change = static_cast<std::int32_t>(static_cast<std::uint32_t>(d.total_size) -
                                                static_cast<std::uint32_t>(d.last_size));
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

bool text_log_open(JournalFiles &j, TextLogFile &t, Reason &why) {
  t = TextLogFile{};
  t.fd = journal_open_to_append(j, file.text_name, &t.created, why);
  if (t.fd < 0) return false;
  t.length = j.disk->size(t.fd, why);
  if (t.length < 0) {
    Reason ignored;  // the size's failure is the reason
    text_log_close(j, t, ignored);
    if (t.created) remove_file(j, file.text_name, ignored);
    return false;
  }
  // The title block goes at the head of a log that holds nothing, as found
  // under the lock, so concurrent first runs write one.
  t.held_nothing = t.length == 0;
  return true;
}

std::string text_log_lines(const std::string &log_name, const Data &journal, bool title_block,
                           std::span<const LogEntry> entries) {
  std::string lines;
  if (title_block) append_title_block(lines, log_name, journal);
  for (const LogEntry &e : entries) {
    if (e.line == EntryLine::login) append_entry_line(lines, login_line, e.record);
    if (e.line == EntryLine::logout) {
      append_entry_line(lines, logout_line, e.record);
      append_period_summary(lines, e.record);
    }
  }
  return with_crlf(lines);
}

bool text_log_append(JournalFiles &j, TextLogFile &t, const std::string &bytes, Reason &why) {
  if (bytes.empty()) return true;
  const long n = j.disk->append(t.fd, bytes, why);
  if (n > 0) t.appended += n;
  return n == long(bytes.size()) && j.disk->sync(t.fd, why);
}

void text_log_keep(TextLogFile &t) {
  t.length += t.appended;
  t.appended = 0;
}

bool text_log_undo(JournalFiles &j, TextLogFile &t, Reason &why) {
  if (t.appended == 0 && !t.created) return true;
  if (t.fd < 0) t.fd = journal_open(j, file.text_name, O_WRONLY | O_APPEND, why);
  // Only this run's own bytes are taken back, never another run's.
  if (t.fd < 0 || j.disk->size(t.fd, why) != t.length + t.appended) return t.appended == 0;
  // A text log this run made goes again, so a failed first booking leaves none.
  // It is closed before it is removed: a share that uploads a file when it is
  // closed would bring back one removed while it was open.
  if (t.created && t.length == 0) {
    Reason ignored;  // the removal tells whether the undo is done
    text_log_close(j, t, ignored);
    if (remove_file(j, file.text_name, why)) t.appended = 0;
    return t.appended == 0;
  }
  if (j.disk->truncate(t.fd, t.length, why)) t.appended = 0;
  // A cut that may not last is no undo: after a crash the lines may be back.
  return t.appended == 0 && j.disk->sync(t.fd, why);
}

bool text_log_close(JournalFiles &j, TextLogFile &t, Reason &why) {
  if (t.fd < 0) return true;
  const bool ok = journal_close(j, t.fd, why);
  t.fd = -1;
  return ok;
}

// A text log that cannot be written keeps no torn piece of the text. The
// reason given is the append's or the close's, never a later one of the undo.
bool text_log_append_and_close(JournalFiles &j, TextLogFile &t, const std::string &bytes,
                               Reason &why) {
  const bool ok = text_log_append(j, t, bytes, why) && text_log_close(j, t, why);
  Reason ignored;
  if (!ok) text_log_undo(j, t, ignored);
  text_log_close(j, t, ignored);
  return ok;
}
