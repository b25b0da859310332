/*
 * Decodes UTF-8 into glyphs of known cell width and encodes glyphs back. Bytes pass through a
 * strict decoder, then a width lookup, and take_glyph joins the result with the marks that follow.
 * The whole-text functions repeat that step, so measuring and showing a text agree on its glyphs.
 * Whatever cannot be decoded or has no known width becomes the placeholder, and decoding goes on
 * behind it.
 */
#include "platform/cell_text.h"

#include <algorithm>

#include "platform/char_width_table.h"
#include "platform/config.h"

namespace {

bool is_continuation(unsigned char b) { return (b & 0xc0) == 0x80; }

// Length of the valid UTF-8 character at the start of s, or 0 when it is not one.
std::size_t valid_length(std::string_view s, char32_t &ch) {
  // Needs a non-empty s. After a result of 0, ch may be unset or hold a half-built value.
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t len;
  char32_t min;
  if (b0 < 0x80) return ch = b0, 1;
  // 0xc0 and 0xc1 are left out because they could only begin overlong forms of ASCII.
  if (b0 >= 0xc2 && b0 <= 0xdf) len = 2, min = 0x80, ch = b0 & 0x1f;
  else if (b0 >= 0xe0 && b0 <= 0xef) len = 3, min = 0x800, ch = b0 & 0x0f;
  else if (b0 >= 0xf0 && b0 <= 0xf4) len = 4, min = 0x10000, ch = b0 & 0x07;
  else return 0;
  if (s.size() < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (!is_continuation(b)) return 0;
    ch = (ch << 6) | (b & 0x3f);
  }
  // Refuses overlong forms, surrogates and values past Unicode: e0 80 af decodes to 0x2f, below
  // the 0x800 minimum for three bytes.
  if (ch < min || ch > 0x10ffff || (ch >= 0xd800 && ch <= 0xdfff)) return 0;
  return len;
}

// The bytes of the character at the start of s: its length, or 1 for an unsafe byte.
std::size_t char_length(std::string_view s, char32_t &ch) {
  const std::size_t len = valid_length(s, ch);
  // Replaces what a failed decode left in ch; the placeholder has width 1, so a bad byte also ends
  // a run of marks.
  if (len == 0) ch = char32_t(unsafe_placeholder);
  return len == 0 ? 1 : len;
}

void join_mark(Glyph &g, char32_t mark) {
  for (char32_t &m : g.marks)
    if (m == 0) {
      m = mark;
      return;
    }
}

bool is_plain_ascii(unsigned char b) { return b >= 0x20 && b < 0x7f; }

}  // namespace

int char_width(char32_t ch) {
  // Printable ASCII, most of every panel, lies between the table's first two ranges.
  if (ch >= 0x20 && ch < 0x7f) return 1;
  if (ch > 0x10ffff) return -1;
  const CharRange *end = char_width_ranges + char_width_range_count;
  // Finds the first range that starts after ch, so only the one before it can hold ch. This relies
  // on sorted ranges that do not overlap.
  const CharRange *r = std::upper_bound(char_width_ranges, end, ch,
                                        [](char32_t c, const CharRange &x) { return c < x.first; });
  if (r == char_width_ranges || ch > (r - 1)->last) return 1;
  switch ((r - 1)->kind) {
    case CharKind::combining: return 0;
    case CharKind::wide: return 2;
    case CharKind::unknown: break;
  }
  return -1;
}

std::size_t take_glyph(std::string_view utf8, Glyph &g) {
  g = Glyph{};
  const auto b0 = static_cast<unsigned char>(utf8[0]);
  // Printable ASCII followed by ASCII, most of every panel, carries no mark.
  if (is_plain_ascii(b0) && (utf8.size() == 1 || static_cast<unsigned char>(utf8[1]) < 0x80)) {
    g.ch = b0;
    return 1;
  }
  char32_t ch = 0;
  std::size_t used = char_length(utf8, ch);
  const int width = char_width(ch);
  g.ch = width > 0 ? ch : char32_t(unsafe_placeholder);
  g.width = static_cast<unsigned char>(width == 2 ? 2 : 1);
  // Marks beyond the limit are dropped but still counted as used: "a" with six two-byte marks
  // takes 13 bytes and keeps four marks.
  while (used < utf8.size()) {
    const std::size_t len = char_length(utf8.substr(used), ch);
    if (char_width(ch) != 0) break;
    join_mark(g, ch);
    used += len;
  }
  return used;
}

std::vector<Glyph> text_glyphs(std::string_view utf8) {
  std::vector<Glyph> glyphs;
  glyphs.reserve(utf8.size());  // never more glyphs than bytes
  while (!utf8.empty()) {
    Glyph g;
    // At least one byte is taken each time, so the loop ends even on invalid input.
    utf8.remove_prefix(take_glyph(utf8, g));
    glyphs.push_back(g);
  }
  return glyphs;
}

std::size_t text_width(std::string_view utf8) {
  std::size_t cells = 0;
  for (const Glyph &g : text_glyphs(utf8)) cells += g.width;
  return cells;
}

std::string shown_text(std::string_view utf8) {
  std::string out;
  for (const Glyph &g : text_glyphs(utf8)) append_glyph(out, g);
  return out;
}

std::size_t whole_char_prefix(std::string_view utf8, std::size_t max_bytes) {
  std::size_t at = 0;
  while (at < utf8.size()) {
    char32_t ch = 0;
    const std::size_t len = char_length(utf8.substr(at), ch);
    // With 26 letters and a three-byte character, a limit of 28 stops at 26, since 29 would exceed
    // it. A mark counts as its own character here, so a cut can part it from its letter.
    if (at + len > max_bytes) break;
    at += len;
  }
  return at;
}

char32_t cp437_cell(int c) {
  // The mask lets a negative char work: -38 becomes 218.
  switch (c & 0xff) {
    case 218: return U'┌';
    case 191: return U'┐';
    case 192: return U'└';
    case 217: return U'┘';
    case 196: return U'─';
    case 179: return U'│';
    default: break;
  }
  const char32_t ch = static_cast<unsigned char>(c);
  return ch >= 0x20 && ch < 0x7f ? ch : char32_t(unsafe_placeholder);
}

namespace {

// Needs room for four bytes and a valid ch, which it does not check. For example, 0xe9 becomes c3
// a9.
std::size_t put_utf8(char *out, char32_t ch) {
  if (ch < 0x80) {
    out[0] = static_cast<char>(ch);
    return 1;
  }
  if (ch < 0x800) {
    out[0] = static_cast<char>(0xc0 | (ch >> 6));
    out[1] = static_cast<char>(0x80 | (ch & 0x3f));
    return 2;
  }
  if (ch < 0x10000) {
    out[0] = static_cast<char>(0xe0 | (ch >> 12));
    out[1] = static_cast<char>(0x80 | ((ch >> 6) & 0x3f));
    out[2] = static_cast<char>(0x80 | (ch & 0x3f));
    return 3;
  }
  out[0] = static_cast<char>(0xf0 | (ch >> 18));
  out[1] = static_cast<char>(0x80 | ((ch >> 12) & 0x3f));
  out[2] = static_cast<char>(0x80 | ((ch >> 6) & 0x3f));
  out[3] = static_cast<char>(0x80 | (ch & 0x3f));
  return 4;
}

}  // namespace

void append_utf8(std::string &out, char32_t ch) {
  char bytes[4];
  out.append(bytes, put_utf8(bytes, ch));
}

std::size_t glyph_utf8(char *out, const Glyph &g) {
  if (g.ch < 0x80 && g.marks[0] == 0) {  // marks fill from the first
    out[0] = static_cast<char>(g.ch);
    return 1;
  }
  std::size_t n = put_utf8(out, g.ch);
  for (char32_t m : g.marks)
    if (m != 0) n += put_utf8(out + n, m);
  return n;
}

void append_glyph(std::string &out, const Glyph &g) {
  char bytes[max_glyph_bytes];
  out.append(bytes, glyph_utf8(bytes, g));
}
