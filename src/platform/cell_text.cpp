#include "platform/cell_text.h"

#include "platform/config.h"

namespace {

// C0, DEL and the C1 range (which some terminals obey as controls even in UTF-8).
bool is_control(char32_t ch) { return ch < 0x20 || (ch >= 0x7f && ch < 0xa0); }

bool is_continuation(unsigned char b) { return (b & 0xc0) == 0x80; }

// Length of the valid UTF-8 character at the start of s, or 0 when it is not one.
std::size_t valid_length(std::string_view s, char32_t &ch) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t len;
  char32_t min;
  if (b0 < 0x80) return ch = b0, 1;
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
  if (ch < min || ch > 0x10ffff || (ch >= 0xd800 && ch <= 0xdfff)) return 0;
  return len;
}

}  // namespace

std::u32string text_cells(std::string_view utf8) {
  std::u32string cells;
  while (!utf8.empty()) {
    char32_t ch = 0;
    std::size_t len = valid_length(utf8, ch);
    if (len == 0 || is_control(ch)) ch = char32_t(unsafe_placeholder);
    if (len == 0) len = 1;
    cells.push_back(ch);
    utf8.remove_prefix(len);
  }
  return cells;
}

char32_t cp437_cell(int c) {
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

void append_utf8(std::string &out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xc0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3f));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xe0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (ch & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (ch & 0x3f));
  }
}
