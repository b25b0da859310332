// The field editor: short fixed-length fields placed anywhere on the screen, edited
// in insert or overwrite mode, moved between with the cursor keys, confirmed with
// Enter on the last field or abandoned with Esc.
#include <algorithm>
#include <iterator>

#include "platform/console.h"
#include "platform/keys.h"
#include "tesseda/tesseda.h"

namespace {

// Key values: an ordinary character is itself, an extended key its scan code
// less 100, so that both fit in one signed 8-bit space.
constexpr int extended_offset = 100;
enum EditorKey : signed char {
  edit_backspace = key_backspace,
  edit_enter = key_enter,
  edit_esc = key_esc,
  edit_home = scan_home - extended_offset,
  edit_up = scan_up - extended_offset,
  edit_left = scan_left - extended_offset,
  edit_right = scan_right - extended_offset,
  edit_end = scan_end - extended_offset,
  edit_down = scan_down - extended_offset,
  edit_insert = scan_insert - extended_offset,
  edit_delete = scan_delete - extended_offset,
};

constexpr int slot_size = 100;
const int zero_positions[20] = {};

// An input that has ended cannot confirm anything: it abandons the edit.
signed char read_key_value() {
  int c = getch();
  if (c == end_of_input) return edit_esc;
  if (c != 0) return static_cast<signed char>(c);
  int scan = getch();
  if (scan == end_of_input) return edit_esc;
  return static_cast<signed char>(scan - extended_offset);
}

void leave_field(int (*xyfl)[3], int i, int bc) {
  gotoxy(xyfl[i][0], xyfl[i][1]);
  textattr(bc);
  cputs(text[i]);
}

void show_field(int (*xyfl)[3], int i, int ec, const int *cursor_pos) {
  textattr(ec);
  gotoxy(xyfl[i][0], xyfl[i][1]);
  cputs(text[i]);
  gotoxy(xyfl[i][0] + cursor_pos[i], xyfl[i][1]);
}

// The characters right of p move one place left; the last position becomes a blank.
void close_gap(char *t, int p, int length) {
  for (int d = p; d < length - 1; ++d) t[d] = t[d + 1];
  t[length - 1] = ' ';
}

void end_key(const char *t, int length, int &p) {
  int lowest = length == 1 ? 0 : 1;
  for (int c = length - 1; c >= lowest; --c) {
    if (t[c] != ' ') {
      p = c + 1;
      return;
    }
  }
}

void store_character(char *t, int length, int &p, signed char k, int insert) {
  if (insert)
    for (int v = length - 1; v > p; --v) t[v] = t[v - 1];
  t[p] = static_cast<char>(k);
  if (p < length - 1) ++p;
}

}  // namespace

char **editor(int (*xyfl)[3], char *buffer, int fields, int flimit_l, int flimit_h, int ec,
              int bc) {
  int cursor_pos[20];
  std::copy(std::begin(zero_positions), std::end(zero_positions), cursor_pos);
  int e = 0, insert = 1, done = 0;
  char *buf_ptr = buffer;
  for (int i = 0; i <= fields; ++i, buf_ptr += slot_size) {
    text[i] = buf_ptr;
    text[i][xyfl[i][2]] = 0;
  }

  _setcursortype(cursor_normal);
  gotoxy(xyfl[0][0], xyfl[0][1]);
  textattr(ec);
  cputs(text[0]);
  gotoxy(xyfl[0][0], xyfl[0][1]);

  for (;;) {
    signed char k = read_key_value();
    int &p = cursor_pos[e];
    const int length = xyfl[e][2];
    char *t = text[e];
    switch (k) {
      case edit_backspace:
        if (p == length) {
          --p;
        } else if (p > 0) {
          close_gap(t, p - 1, length);
          --p;
        }
        break;
      case edit_enter:
        leave_field(xyfl, e, bc);
        if (e < fields) {
          ++e;
        } else {
          _setcursortype(cursor_hidden);
          done = 1;
        }
        break;
      case edit_esc:
        leave_field(xyfl, e, bc);
        _setcursortype(cursor_normal);
        return nullptr;
      case edit_home:
        p = 0;
        break;
      case edit_up:
        if (e > 0) {
          leave_field(xyfl, e, bc);
          --e;
        }
        break;
      case edit_down:
        if (e < fields) {
          leave_field(xyfl, e, bc);
          ++e;
        }
        break;
      case edit_left:
        if (p > 0) {
          --p;
        } else if (e > 0) {
          leave_field(xyfl, e, bc);
          --e;
          cursor_pos[e] = xyfl[e][2] - 1;
        }
        break;
      case edit_right:
        if (p < length - 1) {
          ++p;
        } else if (e < fields) {
          leave_field(xyfl, e, bc);
          ++e;
          cursor_pos[e] = 0;
        }
        break;
      case edit_end:
        end_key(t, length, p);
        break;
      case edit_insert:
        insert = !insert;
        _setcursortype(insert ? cursor_normal : cursor_solid);
        break;
      case edit_delete:
        if (p < length - 1) close_gap(t, p, length);
        break;
      default:
        if (flimit_l <= k && k <= flimit_h && p <= length - 1) store_character(t, length, p, k, insert);
        break;
    }
    if (done) return text;
    show_field(xyfl, e, ec, cursor_pos);
  }
}
