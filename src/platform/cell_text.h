// What a character cell shows. Texts from outside (file names, user names, names read
// back from a binary log) never reach the terminal raw: a control character or a byte
// that is not part of valid UTF-8 becomes the placeholder, one cell each.
#pragma once

#include <string>
#include <string_view>

// A UTF-8 text as cells: one per valid character, one placeholder per unsafe byte.
std::u32string text_cells(std::string_view utf8);
// A code page 437 byte as a cell: the frame characters as their Unicode forms, the
// printable ASCII range as itself, anything else the placeholder.
char32_t cp437_cell(int c);
void append_utf8(std::string &out, char32_t ch);
