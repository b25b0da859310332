// The platform layer's constants, in one place.
#pragma once

constexpr int screen_cols = 80;
constexpr int default_screen_rows = 25;    // with no terminal, and the virtual screen
constexpr int esc_timeout_ms = 100;        // a lone Esc once nothing follows within this
constexpr int cursor_report_timeout_ms = 300;  // how long the start waits for the terminal
constexpr char unsafe_placeholder = '?';   // shown for a control or invalid byte
