// The text log mended after a run that was stopped mid-way: before a booking
// appends, it reads the end of the text log (never more than a bounded tail)
// and puts right what the record shows is missing: the end of a cut line, the
// title block of a journal made anew, and the lines of entries that the record
// counts but the text log lacks. What is there is never rewritten, and a number
// that cannot be read is never guessed: then nothing is added for it.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_file.h"
#include "platform/failure_reason.h"
#include "platform/format_text.h"
#include "tesseda/tesseda.h"

namespace {

// A first look holds the last booking's lines, which is all that a text log in
// order needs; only one that is not is read further, up to the bound, which is
// far more than the lines of the last few bookings and a title block.
constexpr long first_look = 1024;
constexpr long tail_limit = 16 * 1024;
constexpr long max_entry_number = 65535;
constexpr std::size_t max_entry_digits = 5;

constexpr std::string_view title_start = " Text log for ";
constexpr char lost_entry_line[] = "      Entry %ld: its line was lost when a run was stopped\r\n";
constexpr char lost_entries_line[] =
    "      Entries %ld to %ld: their lines were lost when a run was stopped\r\n";

enum class LastEntry { none, number, unreadable };

// What the tail tells of the journal whose history the text log is.
struct Tail {
  bool whole = false;       // the tail is the whole file
  char last_byte = '\n';
  bool title_seen = false;  // a title block stands in the tail
  bool title_ours = false;  // the last one has the record's creation stamps
  LastEntry entry = LastEntry::none;  // the last entry line after it
  long number = 0;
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

void read_line(Tail &tail, std::string_view line, std::string_view stamps) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.starts_with(title_start)) {
    tail.title_seen = true;
    tail.title_ours = line.ends_with(stamps);
    tail.entry = LastEntry::none;
    return;
  }
  const long n = entry_number(line);
  if (n == 0) return;
  tail.entry = n < 0 ? LastEntry::unreadable : LastEntry::number;
  tail.number = n;
}

// The lines of the tail, the first one only when the tail starts the file. A
// last line without its end counts: the booking that wrote it is the one the
// record counts, and its line is ended, not written again.
void read_lines(Tail &tail, std::string_view bytes) {
  const std::string stamps = " created " + std::string(field_text(dat.create_date)) + " " +
                             std::string(field_text(dat.create_time));
  std::size_t at = 0;
  if (!tail.whole) {
    at = bytes.find('\n');
    if (at == std::string_view::npos) return;
    ++at;
  }
  for (std::size_t end; (end = bytes.find('\n', at)) != std::string_view::npos; at = end + 1)
    read_line(tail, bytes.substr(at, end - at), stamps);
  if (at < bytes.size()) read_line(tail, bytes.substr(at), stamps);
}

bool read_tail(const TextLogFile &t, long limit, Tail &tail) {
  tail = Tail{};
  const long from = std::max(0L, t.length - limit);
  std::vector<unsigned char> bytes(std::size_t(t.length - from));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const long n = read_at(t.fd, std::span(bytes).subspan(done), from + long(done));
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  tail.whole = from == 0;
  tail.last_byte = char(bytes.back());
  read_lines(tail, std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
  return true;
}

std::string line_end_for(char last_byte) {
  if (last_byte == '\n') return "";
  return last_byte == '\r' ? "\n" : "\r\n";
}

// Whether the record's journal has no title block of its own at the end of the
// text log: the last one is another journal's, there is none in a whole file
// without entries, or the record counts nothing while entries follow the title
// (a journal made anew in the same second as the one before).
bool title_missing(const Tail &tail) {
  if (tail.title_seen && !tail.title_ours) return true;
  if (!tail.title_seen && tail.whole && tail.entry == LastEntry::none) return true;
  return tail.entry == LastEntry::number && tail.number > 0 && dat.total_entrys == 0;
}

std::string title_block() {
  file.text = 0;
  std::string block = text_log_lines(log_title_block);
  file.text = 1;
  return block;
}

// The lines of entries after the last one in the text log up to the record's
// last: that one rebuilt from the record, which holds every field it prints;
// the ones before it (an estimated entry's) named in one line.
std::string lost_entries(long last_in_text_log) {
  const long last = dat.total_entrys;
  if (last <= last_in_text_log) return "";
  std::string lines;
  const long first_lost = last_in_text_log + 1, last_lost = last - 1;
  if (first_lost == last_lost)
    lines = format_text(lost_entry_line, first_lost);
  else if (first_lost < last_lost)
    lines = format_text(lost_entries_line, first_lost, last_lost);
  file.text = 1;
  return lines + text_log_lines(dat.last_entry != 0 ? log_login_line : log_logout_line);
}

// The last line ended, the last entry the record's last, under its own title.
bool in_order(const Tail &tail) {
  return tail.last_byte == '\n' && tail.entry == LastEntry::number &&
         tail.number == dat.total_entrys && !title_missing(tail);
}

bool read_end(const TextLogFile &t, Tail &tail) {
  const int failure_before = last_failure();
  bool read = read_tail(t, first_look, tail);
  if (read && !in_order(tail) && t.length > first_look) read = read_tail(t, tail_limit, tail);
  note_failure(failure_before);  // an end that cannot be read is no failure of the booking
  return read;
}

}  // namespace

std::string text_log_mend(const TextLogFile &t) {
  if (t.length == 0) return dat.total_entrys == 0 ? "" : title_block() + lost_entries(0);
  Tail tail;
  if (!read_end(t, tail)) return "";
  std::string mend = line_end_for(tail.last_byte);
  if (title_missing(tail)) return mend + title_block() + lost_entries(0);
  if (tail.entry == LastEntry::number) return mend + lost_entries(tail.number);
  if (tail.entry == LastEntry::none && tail.title_seen) return mend + lost_entries(0);
  return mend;
}
