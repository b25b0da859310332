// The characters that do not take one cell on a terminal, as ranges in code point
// order. The table is generated from the Unicode character database (see the
// script named at its head) and built in, so a width never depends on the locale.
#pragma once

#include <cstddef>

enum class CharKind : unsigned char {
  combining,  // no cell of its own: joins the character before it
  wide,       // two cells
  unknown,    // shown as the placeholder: controls, format characters, unassigned
};

struct CharRange {
  char32_t first, last;
  CharKind kind;
};

extern const CharRange char_width_ranges[];
extern const std::size_t char_width_range_count;
