// Keys from standard input as the DOS codes the system expects: an ordinary
// character is its byte, an extended key is 0 and then its scan code.
#pragma once

#include <string>

constexpr int end_of_input = -1;  // not a key: the caller takes its safe answer

// The codes of the keys the system reads: characters by their byte, extended
// keys by the scan code that follows their 0.
constexpr int key_backspace = 8;
constexpr int key_enter = 13;
constexpr int key_esc = 27;
constexpr int scan_home = 71, scan_up = 72, scan_left = 75, scan_right = 77;
constexpr int scan_end = 79, scan_down = 80, scan_insert = 82, scan_delete = 83;

// Waits for the next code; end_of_input once standard input has ended. When
// standard input is a terminal it is in raw mode only while this waits.
int getch();

// True when the last wait for a key ended with the end of input: the answer
// taken was the safe one, not the user's.
bool input_has_ended();

// For tests: keys come from these bytes instead of standard input; after the last
// byte the input has ended. The same decoding applies.
void keys_script(const std::string &bytes);
