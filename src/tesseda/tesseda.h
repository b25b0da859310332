// The shared header of Tesseda's own modules: the file set, the header record,
// the globals every routine shares, and the routines' declarations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tesseda/codes.h"
#include "tesseda/outcome.h"

// What the run knows of the journal's files and the disk they go through
// (platform/dos_file.h): every routine that reads or writes them is given it.
struct JournalFiles;

using boolean = unsigned char;  // one byte; 0 and 1 stored, any nonzero read as true

// The three files that one log name stands for, and whether each existed at start.
// Names have no length limit of their own: they are as long as the command line gives.
struct File {
  boolean log = 0;
  boolean track = 0;
  boolean text = 0;
  std::string log_name;    // base name + ".td"
  std::string track_name;  // base name + ".trk"
  std::string text_name;   // base name + ".log"
};

// The header record. In memory the fields are plain members; the 400-byte
// little-endian file image is made and read only by data_image.cpp.
struct Data {
  std::int32_t check_sum = 0;
  std::uint32_t description = 0;
  std::uint32_t total_time = 0;
  std::int32_t total_size = 0;
  std::uint16_t total_entrys = 0;
  std::uint16_t last_entry = 0;
  std::uint32_t l_in_time = 0;
  std::uint32_t l_out_time = 0;
  char last_name[30] = {};
  char last_date[12] = {};
  char last_time[12] = {};
  std::int32_t last_size = 0;
  char create_date[12] = {};
  char create_time[12] = {};
  std::uint32_t id_word = 0;
  unsigned char reserved[286] = {};
};

constexpr std::size_t data_image_size = 400;

extern File file;
extern Data dat;
extern char *text[20];  // the field editor's table of field texts

// Back to the all-zero state of program start (each run in-process starts here).
void reset_globals();

// A text field of the record: up to its first zero, never past its width.
template <std::size_t N>
std::string_view field_text(const char (&field)[N]) {
  std::size_t n = 0;
  while (n < N && field[n] != '\0') ++n;
  return std::string_view(field, n);
}

// Command dispatch: main's body, returning how the command ended.
Ending tsd_main(JournalFiles &j, int argc, char *argv[]);

// File set.
void load_file_struct(const char *file_name);
void test_exist(JournalFiles &j);

// Login and logout front end and accounting; a booking that failed on the
// disk gives the reason in why.
Ending process_log_in_out(JournalFiles &j, int argc, char *argv[], BookingKind kind);
BookingResult log_in_out(JournalFiles &j, BookingKind kind, const char *user_name, Reason &why);
std::int32_t hr_min_2_secs(char **input);

// Header record.
std::int32_t get_cur_check_sum();

// Create and info.
Ending create_new(JournalFiles &j);
Ending dump_info(JournalFiles &j);

// Text log.

// One entry as the text log prints it: its line, from the record as it stood
// once the entry was booked.
enum class EntryLine { login, logout };  // a logout line comes with its period's summary
struct LogEntry {
  EntryLine line;
  Data record;
};
// The text of one append to the text log, CR LF line ends: the title block of
// the journal log_name whose record is journal when title_block, then the
// lines of each entry. Made from these alone.
std::string text_log_lines(const std::string &log_name, const Data &journal, bool title_block,
                           std::span<const LogEntry> entries);

struct TextLogFile {
  int fd = -1;
  long length = 0;     // what an undo cuts it back to: its length when opened, then when kept
  long appended = 0;   // bytes this run appended since
  bool created = false;
  bool held_nothing = false;  // empty when opened: its first append begins with a title block
};
// Opens file.text_name for appending, creating it when missing. A call that
// fails gives its reason in why.
bool text_log_open(JournalFiles &j, TextLogFile &t, Reason &why);
// What one stopped run of this program left missing at the end of the opened
// text log (the end of its last line, the lines of the record's last booking),
// as CR LF text to append before the booking's own lines, from the record in
// dat as read. "" when nothing is; never a title block.
std::string text_log_mend(JournalFiles &j, const TextLogFile &t);
// Appends the bytes as one write and flushes them; false when short or failed.
bool text_log_append(JournalFiles &j, TextLogFile &t, const std::string &bytes, Reason &why);
// The same, then the close; what a failure left of the bytes is taken back.
bool text_log_append_and_close(JournalFiles &j, TextLogFile &t, const std::string &bytes,
                               Reason &why);
// Takes back what this run appended since it was opened or last kept (the file
// cut back to t.length, flushed; one this run created that kept nothing is
// removed), reopening it when its descriptor is gone. True when
// none of this run's bytes are left for good; bytes that others appended after
// them keep them. t.appended stays what is left of them.
bool text_log_undo(JournalFiles &j, TextLogFile &t, Reason &why);
// What was appended so far stays: a later undo takes back only what follows it.
void text_log_keep(TextLogFile &t);
bool text_log_close(JournalFiles &j, TextLogFile &t, Reason &why);
// A period's length: the signed 32-bit difference of two instants, made absolute.
std::uint32_t period_secs(std::uint32_t from, std::uint32_t to);
// Hours are as wide as a duration needs, so no total is ever shown wrong.
void secs_2_hr_min_sec(std::uint32_t secs, std::uint32_t *hr, int *min, int *sec);

// Source size tracking (the scan itself: tsfs.h).
int is_dos_file_char(char c);

// Message panel.
void draw_box(int x1, int y1, int x2, int y2, const char *header, int col);
void cmd_msg(int arg, const char *str_arg, int col);
// A panel's lines as one text, without the wait for a key: what a failing run
// says of it on standard error.
std::string panel_text(int arg, const char *str_arg);

// Field editor.
char **editor(int (*xyfl)[3], char *buffer, int fields, int flimit_l, int flimit_h, int ec,
              int bc);
