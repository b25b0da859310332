#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/cell_text.h"
#include "platform/console.h"
#include "support/temp_dir.h"

namespace {

std::unique_ptr<TempDir> work_dir;

void leave_fuzz_dir() {
  if (chdir("/") != 0) return;
  work_dir.reset();
}

[[noreturn]] void fail(const char *what, int x, int y, unsigned value) {
  std::fprintf(stderr, "screen rule broken: %s at column %d row %d (value %u)\n", what, x, y,
               value);
  std::abort();
}

// The C0 controls, DEL, and the C1 controls (some terminals take U+009B for CSI).
bool is_control(char32_t ch) { return ch < 32 || (ch >= 127 && ch < 160); }
bool is_character(char32_t ch) { return ch <= 0x10FFFF && (ch < 0xD800 || ch > 0xDFFF); }

// Text as the transcript carries it: no byte of a control character.
void check_text(const std::string &text, int y) {
  for (unsigned char c : text)
    if (c < 32 || c == 127) fail("control byte in the transcript", 0, y, c);
}

}  // namespace

void enter_fuzz_dir() {
  work_dir = std::make_unique<TempDir>();
  if (chdir(work_dir->path.c_str()) != 0) std::abort();
  std::atexit(leave_fuzz_dir);
}

void put_file(const std::string &name, const std::uint8_t *data, std::size_t size) {
  write_file(name, std::string(reinterpret_cast<const char *>(data), size));
}

void check_screen() {
  const Screen &s = console_screen();
  if (s.x < 1 || s.x > s.cols || s.y < 1 || s.y > s.rows) fail("cursor off the screen", s.x, s.y, 0);
  if (s.lines.size() != std::size_t(s.rows)) std::abort();
  for (const std::vector<RowCell> &line : s.lines) {
    if (!line.empty() && line.size() != std::size_t(s.cols)) std::abort();
    for (const RowCell &c : line)
      if (c.marks > s.marks.size()) fail("a cell's marks not in the table", 0, 0, c.marks);
  }
  for (int y = 1; y <= s.rows; ++y) {
    for (int x = 1; x <= s.cols; ++x) {
      const Cell &c = cell_at(s, x, y);
      if (is_control(c.ch)) fail("control character in a cell", x, y, unsigned(c.ch));
      if (!is_character(c.ch)) fail("no Unicode character in a cell", x, y, unsigned(c.ch));
      for (char32_t m : c.marks)
        if (m != 0 && char_width(m) != 0) fail("a mark that is no combining mark", x, y, unsigned(m));
      // A wide glyph and its right half always come as a pair within the row.
      const bool head = c.width == 2, half = c.width == 0;
      if (head && (x == s.cols || cell_at(s, x + 1, y).width != 0)) fail("wide glyph without its half", x, y, 0);
      if (half && (x == 1 || cell_at(s, x - 1, y).width != 2)) fail("half without its wide glyph", x, y, 0);
    }
    check_text(row_text(s, y), y);
    if (text_width(row_text(s, y)) > std::size_t(s.cols)) fail("row wider than the screen", 0, y, 0);
  }
  // The transcript as a run without a terminal writes it: only its line feeds.
  std::string transcript = screen_transcript(s);
  std::erase(transcript, '\n');
  check_text(transcript, 0);
}
