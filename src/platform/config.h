// The platform layer's constants, in one place.
#pragma once

#include <cstddef>

constexpr int screen_cols = 80;
constexpr int default_screen_rows = 25;    // with no terminal, and the virtual screen
constexpr int min_panel_rows = 10;         // a smaller terminal is used as none
constexpr int esc_timeout_ms = 100;        // a lone Esc once nothing follows within this
// A bracketed paste whose end marker never comes ends once its source is quiet
// this long.
constexpr int paste_quiet_ms = 1000;
// How long the start waits for the terminal to say where its cursor is (a slow
// link answers late), and how long after asking a late answer is still awaited
// at the end, so that it never reaches the shell.
constexpr int cursor_report_timeout_ms = 1000;
constexpr int cursor_report_late_ms = 5000;
// The most digits of a row or a column in the answer: a longer one is no answer.
constexpr int position_digits_max = 6;
// The most bytes of a reply string's body (what a terminal says of its settings,
// between "ESC P" and "ESC \"): a longer one is no answer, and no more of it is kept.
constexpr std::size_t reply_body_max = 64;
// Keys typed before a question are held for the shell up to this many bytes: a
// terminal's input takes no more back.
constexpr std::size_t held_keys_max = 4096;
constexpr char unsafe_placeholder = '?';   // shown for a control or invalid byte
