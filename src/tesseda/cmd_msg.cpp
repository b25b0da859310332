// The framed box and the message panel: nine newlines make room below the cursor,
// an eight-row frame is drawn over the rows so freed, the message is written into
// it, and two newlines leave the cursor two rows below the frame.
#include <string_view>

#include "platform/console.h"
#include "platform/format_text.h"
#include "platform/keys.h"
#include "tesseda/codes.h"
#include "tesseda/tesseda.h"
#include "tesseda/user_name.h"

namespace {

// The 30 characters run from column 43 to column 72, so one cell of the bottom border still shows
// before the right corner at column 74.
constexpr char footer_caption[] = " Software time & size journal ";
static_assert(sizeof(footer_caption) - 1 == 30, "the footer caption is 30 characters");

// What a catalogue line fills into its format.
enum class Fill { none, arg, arg_stamp, last_name, name_stamp, total_time, total_size,
                  total_entrys, rule };

// Row 0 is the top border, rows 1 to 6 the inside and row 7 the bottom border. The column is one
// of the screen, not of the panel; columns 4 to 73 lie inside the frame.
struct Line {
  Message msg;
  int row;  // counted from the panel's top row
  int col;
  const char *format;
  Fill fill;
};

// The lines of one message must stand together, because its last line is recognised by looking at
// the next entry. They are written in this order, and each format's conversions must match what
// write_line passes for its fill, such as three strings for arg_stamp.
constexpr Line catalogue[] = {
    {msg_unknown_command, 2, 5, "Error 2 -> Unknown command %s", Fill::arg},
    {msg_too_few_arguments, 2, 5, "Error 1 -> Not enough arguments for command %s", Fill::arg},
    {msg_log_not_found, 2, 5, "Error 3:10 -> Can't find log file %s", Fill::arg},
    {msg_cannot_open, 2, 5, "Error 4:11 -> Unable to open the file %s", Fill::arg},
    {msg_cannot_open, 6, 5, "Press any key . . .", Fill::none},
    {msg_not_a_journal, 2, 5, "Error 5:12 -> %s is corrupt or is not a valid", Fill::arg},
    {msg_not_a_journal, 3, 19, "Tesseda file", Fill::none},
    {msg_not_a_journal, 6, 5, "Press any key . . .", Fill::none},
    {msg_estimate_question, 2, 5, "Error 6 -> Can't login!", Fill::none},
    {msg_estimate_question, 4, 7, "No one has logged out of %s yet !", Fill::arg},
    {msg_estimate_question, 5, 7,
     "Enter a estimated time you spent at last login ( hrs, min )   :", Fill::none},
    {msg_cannot_logout, 2, 5, "Error 7 -> Can't logout!", Fill::none},
    {msg_cannot_logout, 4, 7, "No one has logged into %s yet", Fill::arg},
    {msg_entry_logged, 1, 5, "Entry logged in %s at %s %s", Fill::arg_stamp},
    {msg_entry_logged, 2, 5, "By -> %s", Fill::last_name},
    {msg_entry_logged, 4, 5, "Total project time      -> %02u:%02d:%02d", Fill::total_time},
    {msg_entry_logged, 5, 5, "Total source file sizes -> %ld", Fill::total_size},
    {msg_entry_logged, 6, 5, "Total log entrys        -> %u", Fill::total_entrys},
    {msg_overwrite_question, 2, 5, "Warning !!", Fill::none},
    {msg_overwrite_question, 3, 5, "", Fill::rule},
    {msg_overwrite_question, 5, 6, "a file of that name already exists, overwrite? y/n",
     Fill::none},
    {msg_cannot_create, 2, 5, "Error 9 -> ", Fill::none},
    {msg_cannot_create, 4, 7, "Unable to create the file %s", Fill::arg},
    {msg_journal_created, 2, 5, "%s created at %s %s", Fill::arg_stamp},
    {msg_journal_info, 1, 5, "Info on %s", Fill::arg},
    {msg_journal_info, 2, 5, "Last entry by -> %s at %s %s", Fill::name_stamp},
    {msg_journal_info, 4, 5, "Total project time      -> %02u:%02d:%02d", Fill::total_time},
    {msg_journal_info, 5, 5, "Total source file sizes -> %ld", Fill::total_size},
    {msg_journal_info, 6, 5, "Total log entrys        -> %u", Fill::total_entrys},
    {msg_usage, 1, 7, "*** Command Line Usage ***", Fill::none},
    {msg_usage, 2, 7, "Tesseda [ create ] [ logname ]", Fill::none},
    {msg_usage, 3, 7, "Tesseda [ login  ] [ logname ] [ your ] [ name * ]", Fill::none},
    {msg_usage, 4, 7, "Tesseda [ logout ] [ logname ] [ your ] [ name * ]", Fill::none},
    {msg_usage, 5, 7, "Tesseda [ info   ] [ logname ]", Fill::none},
    {msg_usage, 6, 7, "* last name on login/out is optional", Fill::none},
};

// Names, stamps and totals come from the global dat, which must hold the record to be shown before
// the call; str_arg serves only arg and arg_stamp.
void write_line(const Line &line, const char *str_arg) {
  // Each field is made only for the lines that show it.
  const auto name = [] { return name_column(field_text(dat.last_name)); };
  const auto time = [] { return std::string(field_text(dat.last_time)); };
  const auto date = [] { return std::string(field_text(dat.last_date)); };
  switch (line.fill) {
    case Fill::none: cputs(line.format); break;
    case Fill::arg: cprintf(line.format, str_arg); break;
    // The temporary strings live until the whole call expression ends, so the pointers stay valid
    // while cprintf reads them.
    case Fill::arg_stamp: cprintf(line.format, str_arg, time().c_str(), date().c_str()); break;
    case Fill::last_name: cprintf(line.format, name().c_str()); break;
    case Fill::name_stamp:
      cprintf(line.format, name().c_str(), time().c_str(), date().c_str());
      break;
    case Fill::total_time: {
      std::uint32_t hr = 0;
      int min = 0, sec = 0;
      secs_2_hr_min_sec(dat.total_time, &hr, &min, &sec);
      cprintf(line.format, hr, min, sec);
      break;
    }
    // The cast matches %ld, since a variadic call does not convert an argument to the type its
    // format names.
    case Fill::total_size: cprintf(line.format, static_cast<long>(dat.total_size)); break;
    case Fill::total_entrys: cprintf(line.format, unsigned{dat.total_entrys}); break;
    case Fill::rule:
      // Ten line characters underline the ten of "Warning !!" on the row above.
      for (int i = 0; i < 10; ++i) putch(196);
      break;
  }
}

// Steps to the neighbour by address, so the reference must be to an element of the catalogue,
// never to a copy. The end is tested first, which keeps the final entry from being read past.
bool is_last_line_of(const Line &line) {
  const Line *next = &line + 1;
  return next == std::end(catalogue) || next->msg != line.msg;
}

// The two error panels that wait for a key before their last line.
bool waits_for_key(int arg) { return arg == msg_cannot_open || arg == msg_not_a_journal; }

}  // namespace

// Gives a panel's words as one line of text, or an empty string for a number the catalogue lacks.
// For message 10, "Error 9 -> " loses its trailing blank and the join puts one back: "Error 9 ->
// Unable to create the file x".
std::string panel_text(int arg, const char *str_arg) {
  std::string joined;
  const bool waits = waits_for_key(arg);
  for (const Line &line : catalogue) {
    // In a panel that waits, the last line is the key prompt, which means nothing outside the
    // panel; a rule has no words.
    if (line.msg != arg || line.fill == Fill::rule || (waits && is_last_line_of(line))) continue;
    std::string part = line.fill == Fill::arg ? format_text(line.format, str_arg) : line.format;
    while (!part.empty() && part.back() == ' ') part.pop_back();
    if (part.empty()) continue;
    joined += (joined.empty() ? "" : " ") + part;
  }
  return joined;
}

namespace {

// Takes the panel's top row and leaves the cursor on its bottom border, the row from which cmd_msg
// counts its closing newlines.
void write_footer(int y) {
  gotoxy(43, y + 7);
  cputs(footer_caption);
}

}  // namespace

// Draws the border only and leaves the inside as it was. The colour set here stays in force, so
// what the caller writes next takes it too.
void draw_box(int x1, int y1, int x2, int y2, const char *header, int col) {
  textattr(col);
  gotoxy(x1, y1), putch(218);
  gotoxy(x2, y1), putch(191);
  gotoxy(x1, y2), putch(192);
  gotoxy(x2, y2), putch(217);
  for (int h = x1 + 1; h <= x2 - 1; ++h) {
    gotoxy(h, y1), putch(196);
    gotoxy(h, y2), putch(196);
  }
  for (int v = y1 + 1; v <= y2 - 1; ++v) {
    gotoxy(x1, v), putch(179);
    gotoxy(x2, v), putch(179);
  }
  // The header replaces part of the top border, so it has to follow the loop that draws it.
  gotoxy(x1 + 2, y1);
  cputs(header);
}

void cmd_msg(int arg, const char *str_arg, int col) {
  stdout_newlines(9);
  // The top row is worked out from where the cursor ended, since the screen may have scrolled: a
  // start on row 1 ends on row 10 and gives 2, a start on row 25 stays there and gives 17.
  const int y = wherey() - 8;
  draw_box(3, y, 74, y + 7, " Tesseda ", col);
  // The blanks wipe older text from the freed rows and give all 70 inside cells the panel's
  // colour.
  for (int row = y + 1; row <= y + 6; ++row) {
    gotoxy(4, row);
    putch_times(' ', 70);
  }
  const bool waits = waits_for_key(arg);
  for (const Line &line : catalogue) {
    if (line.msg != arg) continue;
    const bool wait_here = waits && is_last_line_of(line);
    // The footer goes in before the prompt, so the panel is whole during the wait and the cursor
    // rests behind the prompt.
    if (wait_here) write_footer(y);
    gotoxy(line.col, y + line.row);
    write_line(line, str_arg);
    if (wait_here) getch();  // any key, or the end of input, ends the wait
  }
  // Also brings the cursor to row y + 7 whatever line came last, so the newlines end on y + 9,
  // four rows below the question row y + 5.
  write_footer(y);
  stdout_newlines(2);
}
