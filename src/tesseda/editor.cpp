// The field editor: short fixed-length fields placed anywhere on the screen, edited
// in insert or overwrite mode, moved between with the cursor keys, confirmed with
// Enter on the last field or abandoned with Esc.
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

// One call's fields as the keys change them.
struct Fields {
  int (*xyfl)[3];
  int last;  // the number of the last field
  int low, high;  // the characters a field takes
  int ec, bc;
  int e = 0;  // the field being edited
  int insert = 1;
  int cursor_pos[20] = {};  // where the cursor stands in each field
};

enum class Edit { go_on, confirmed, abandoned };

// Leaves the field being edited in its colours for the one numbered to.
void move_to_field(Fields &f, int to) {
  leave_field(f.xyfl, f.e, f.bc);
  f.e = to;
}

// The keys that move the cursor within the field or to another field; false
// for any other key.
bool move_key(Fields &f, signed char k) {
  int &p = f.cursor_pos[f.e];
  const int length = f.xyfl[f.e][2];
  switch (k) {
    case edit_home: p = 0; return true;
    case edit_end: end_key(text[f.e], length, p); return true;
    case edit_up:
      if (f.e > 0) move_to_field(f, f.e - 1);
      return true;
    case edit_down:
      if (f.e < f.last) move_to_field(f, f.e + 1);
      return true;
    case edit_left:
      if (p > 0) {
        --p;
      } else if (f.e > 0) {
        move_to_field(f, f.e - 1);
        f.cursor_pos[f.e] = f.xyfl[f.e][2] - 1;
      }
      return true;
    case edit_right:
      if (p < length - 1) {
        ++p;
      } else if (f.e < f.last) {
        move_to_field(f, f.e + 1);
        f.cursor_pos[f.e] = 0;
      }
      return true;
    default: return false;
  }
}

// The keys that change the field's text or mode.
void edit_key(Fields &f, signed char k) {
  int &p = f.cursor_pos[f.e];
  const int length = f.xyfl[f.e][2];
  char *t = text[f.e];
  switch (k) {
    case edit_backspace:
      if (p == length) {
        --p;
      } else if (p > 0) {
        close_gap(t, p - 1, length);
        --p;
      }
      break;
    case edit_insert:
      f.insert = !f.insert;
      _setcursortype(f.insert ? cursor_normal : cursor_solid);
      break;
    case edit_delete:
      if (p < length - 1) close_gap(t, p, length);
      break;
    default:
      if (f.low <= k && k <= f.high && p <= length - 1) store_character(t, length, p, k, f.insert);
      break;
  }
}

// Enter on the last field confirms the edit, Esc abandons it.
Edit apply_key(Fields &f, signed char k) {
  if (k == edit_enter) {
    if (f.e < f.last) {
      move_to_field(f, f.e + 1);
      return Edit::go_on;
    }
    leave_field(f.xyfl, f.e, f.bc);
    _setcursortype(cursor_hidden);
    return Edit::confirmed;
  }
  if (k == edit_esc) {
    leave_field(f.xyfl, f.e, f.bc);
    _setcursortype(cursor_normal);
    return Edit::abandoned;
  }
  if (!move_key(f, k)) edit_key(f, k);
  return Edit::go_on;
}

}  // namespace

char **editor(int (*xyfl)[3], char *buffer, int fields, int flimit_l, int flimit_h, int ec,
              int bc) {
  Fields f{xyfl, fields, flimit_l, flimit_h, ec, bc};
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
    switch (apply_key(f, read_key_value())) {
      case Edit::confirmed: return text;
      case Edit::abandoned: return nullptr;
      case Edit::go_on: break;
    }
    show_field(xyfl, f.e, ec, f.cursor_pos);
  }
}
