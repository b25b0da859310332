// Keys from standard input as the DOS codes the system expects: an ordinary
// character is its byte, an extended key is 0 and then its scan code.
#pragma once

#include <string>

constexpr int end_of_input = -1;  // not a key: the caller takes its safe answer

// Waits for the next code; end_of_input once standard input has ended. When
// standard input is a terminal it is in raw mode only while this waits.
int getch();

// True when the last wait for a key ended with the end of input: the answer
// taken was the safe one, not the user's.
bool input_has_ended();

// For tests: keys come from these bytes instead of standard input; after the last
// byte the input has ended. The same decoding applies.
void keys_script(const std::string &bytes);
