// The codes of the keys the system reads, as DOS gives them: an ordinary
// character is its byte, an extended key is 0 and then its scan code.
#pragma once

constexpr int end_of_input = -1;  // not a key: the caller takes its safe answer

// Characters by their byte, extended keys by the scan code that follows their 0.
constexpr int key_backspace = 8;
constexpr int key_enter = 13;
constexpr int key_esc = 27;
constexpr int scan_home = 71, scan_up = 72, scan_left = 75, scan_right = 77;
constexpr int scan_end = 79, scan_down = 80, scan_insert = 82, scan_delete = 83;
