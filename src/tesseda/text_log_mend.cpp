// The text log mended after a run of this program that was stopped mid-way:
// before a booking (or a create over a journal) appends, it reads the end of the
// text log (never more than a bounded tail) and puts right only what one stopped
// run explains: a last line without its end, and the lines of the one booking
// that the record counts past the text log's last entry line. Every other
// disagreement is a state that users make on purpose (a text log moved away,
// emptied, trimmed, kept from an earlier journal) and is appended to as it is.
// What is there is never rewritten, a number that cannot be read is never
// guessed, and no title block is ever added.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_file.h"
#include "platform/format_text.h"
#include "tesseda/tesseda.h"

namespace {

// A first look holds the last booking's lines, which is all that a text log in
// order needs; only one whose look finds neither an entry line nor a title is
// read further, up to the bound.
constexpr long first_look = 1024;
constexpr long tail_limit = 16 * 1024;
constexpr long max_entry_number = 65535;
constexpr std::size_t max_entry_digits = 5;
// The longest estimate the editor takes: 99 hours and 99 minutes.
constexpr std::uint32_t max_estimate_secs = 99 * 3600 + 99 * 60;

constexpr std::string_view title_start = " Text log for ";
constexpr char lost_entry_line[] = "      Entry %ld: its line was lost when a run was stopped\r\n";

// The last line of the tail that tells where the journal's history stands.
enum class Last { nothing, title, entry, unreadable_entry };

struct Tail {
  char last_byte = '\n';
  Last last = Last::nothing;
  long number = 0;  // of the last entry line
};

// " %4u login   " or " %4u logout  ": the entry's number, or -1 when the line is
// an entry line whose number cannot be read; 0 when it is no entry line.
long entry_number(std::string_view line) {
  if (line.empty() || line[0] != ' ') return 0;
  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return 0;
  const std::size_t blank = line.find(' ', first);
  if (blank == std::string_view::npos) return 0;
  const std::string_view rest = line.substr(blank);
  if (!rest.starts_with(" login   ") && !rest.starts_with(" logout  ")) return 0;
  const std::string_view digits = line.substr(first, blank - first);
  if (digits.size() > max_entry_digits ||
      digits.find_first_not_of("0123456789") != std::string_view::npos)
    return -1;
  long n = 0;
  for (char d : digits) n = n * 10 + (d - '0');
  return n >= 1 && n <= max_entry_number ? n : -1;
}

void read_line(Tail &tail, std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.starts_with(title_start)) {
    tail.last = Last::title;
    return;
  }
  const long n = entry_number(line);
  if (n == 0) return;
  tail.last = n < 0 ? Last::unreadable_entry : Last::entry;
  tail.number = n;
}

// The lines of the tail, the first one only when the tail starts the file. A
// last line without its end counts: the booking that wrote it is the one the
// record counts, and its line is ended, not written again.
void read_lines(Tail &tail, std::string_view bytes, bool whole) {
  std::size_t at = 0;
  if (!whole) {
    at = bytes.find('\n');
    if (at == std::string_view::npos) return;
    ++at;
  }
  for (std::size_t end; (end = bytes.find('\n', at)) != std::string_view::npos; at = end + 1)
    read_line(tail, bytes.substr(at, end - at));
  if (at < bytes.size()) read_line(tail, bytes.substr(at));
}

// An end that cannot be read is no failure of the booking: it is appended to
// as it is, so the read's reason goes nowhere.
bool read_tail(JournalFiles &j, const TextLogFile &t, long limit, Tail &tail) {
  tail = Tail{};
  const long from = std::max(0L, t.length - limit);
  std::vector<unsigned char> bytes(std::size_t(t.length - from));
  std::size_t done = 0;
  Reason ignored;
  while (done < bytes.size()) {
    const long n = j.disk->read_at(t.fd, std::span(bytes).subspan(done), from + long(done), ignored);
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  tail.last_byte = char(bytes.back());
  read_lines(tail, std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()),
             from == 0);
  return true;
}

bool read_end(JournalFiles &j, const TextLogFile &t, Tail &tail) {
  bool read = read_tail(j, t, first_look, tail);
  if (read && tail.last == Last::nothing && t.length > first_look)
    read = read_tail(j, t, tail_limit, tail);
  return read;
}

std::string line_end_for(char last_byte) {
  if (last_byte == '\n') return "";
  return last_byte == '\r' ? "\n" : "\r\n";
}

// The record's last booking was a login over an open period: its estimated
// entry made l_out_time the login's instant plus the estimate. (After a logout
// and a login, l_out_time lies before l_in_time.)
bool estimate_booked() {
  const std::uint32_t estimate = dat.l_out_time - dat.l_in_time;
  return dat.last_entry != 0 && estimate > 0 && estimate <= max_estimate_secs;
}

// The record's last entry rebuilt from the record, which holds every field its
// lines print; a text log that holds lines gets no title block.
std::string last_entry_rebuilt() {
  const LogEntry last{dat.last_entry != 0 ? EntryLine::login : EntryLine::logout, dat};
  return text_log_lines(file.log_name, dat, false, std::span(&last, 1));
}

// The lines of the one booking that the record counts past the text log's last
// entry: one entry, or an estimated entry and a login. The estimated entry
// printed a size that the record no longer holds, so one line names it.
std::string lines_of_last_booking(long last_in_text_log) {
  const long counted = dat.total_entrys;
  if (counted == last_in_text_log + 1) return last_entry_rebuilt();
  if (counted == last_in_text_log + 2 && estimate_booked())
    return format_text(lost_entry_line, last_in_text_log + 1) + last_entry_rebuilt();
  return "";
}

}  // namespace

std::string text_log_mend(JournalFiles &j, const TextLogFile &t) {
  if (t.length == 0) return "";  // a text log begun again: the title block and the entry
  Tail tail;
  if (!read_end(j, t, tail)) return "";
  std::string mend = line_end_for(tail.last_byte);
  if (tail.last == Last::entry) mend += lines_of_last_booking(tail.number);
  return mend;
}
