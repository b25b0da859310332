// What character cells show. Texts from outside (file names, user names, names read
// back from a binary log) never reach the terminal raw: a control character, a byte
// that is not part of valid UTF-8 and a character of unknown width become the
// placeholder, one cell each. A character takes the cells a terminal gives it, from
// a built-in table, so the screen, the transcript and the terminal agree whatever
// the user's locale.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Combining marks kept on one character; more are dropped (a terminal keeps few).
constexpr std::size_t max_marks = 4;

using Marks = std::array<char32_t, max_marks>;  // 0 where there is none

// One character as shown: one or two cells, with the combining marks that follow it.
struct Glyph {
  char32_t ch = U' ';
  Marks marks{};
  unsigned char width = 1;  // 1 or 2 (0: the right half of a wide one)
};

// The cells a character takes: 2 wide or fullwidth, 1 most, 0 a combining mark,
// -1 unknown (control, format character, unassigned), shown as the placeholder.
int char_width(char32_t ch);

// The glyph at the start of a non-empty UTF-8 text, its marks joined to it (a mark
// with none before it, an unsafe byte or a character of unknown width: the
// placeholder); gives the bytes it took.
std::size_t take_glyph(std::string_view utf8, Glyph &g);
// A UTF-8 text as glyphs: each mark joined to the character before it (a mark with
// none before it, an unsafe byte or a character of unknown width: the placeholder).
std::vector<Glyph> text_glyphs(std::string_view utf8);
// The cells the text takes when shown.
std::size_t text_width(std::string_view utf8);
// The text as shown, in UTF-8: what the screen holds after writing it.
std::string shown_text(std::string_view utf8);
// The length of the longest prefix of at most max_bytes bytes that ends at a
// character boundary; a byte that is not part of valid UTF-8 counts as one.
std::size_t whole_char_prefix(std::string_view utf8, std::size_t max_bytes);

// A code page 437 byte as a cell: the frame characters as their Unicode forms, the
// printable ASCII range as itself, anything else the placeholder.
char32_t cp437_cell(int c);
void append_utf8(std::string &out, char32_t ch);
// The character and its marks.
void append_glyph(std::string &out, const Glyph &g);
// The same bytes written at out, at most max_glyph_bytes of them; gives how many.
constexpr std::size_t max_glyph_bytes = 4 * (1 + max_marks);
std::size_t glyph_utf8(char *out, const Glyph &g);
