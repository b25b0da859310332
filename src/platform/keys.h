// Keys from standard input as the DOS codes the system expects (key_codes.h).
#pragma once

#include <cstddef>
#include <string>

#include "platform/key_codes.h"
#include "platform/key_decoder.h"

// Where keys come from: the terminal's decoder, or a script that never waits.
struct Keys {
  std::string script;
  std::size_t script_pos = 0;
  bool scripted = false;
  KeyDecoder decoder;  // reads standard input unless a script was given
  bool last_was_end = false;
};

// Waits for the next code; end_of_input once standard input has ended. When
// standard input is a terminal it is in raw mode only while this waits.
int getch();

// True when the last wait for a key ended with the end of input: the answer
// taken was the safe one, not the user's.
bool input_has_ended();

// For tests: keys come from these bytes instead of standard input; after the last
// byte the input has ended. The same decoding applies.
void keys_script(const std::string &bytes);
