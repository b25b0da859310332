// What every fuzz target shares: a real working directory for the journal's
// files, and the checks that hold after any input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Makes a fresh temporary directory the working directory for the rest of the
// run (removed at exit), so that targets work on real files by relative names.
void enter_fuzz_dir();

// Writes the bytes as a whole file in the working directory.
void put_file(const std::string &name, const std::uint8_t *data, std::size_t size);

// Aborts (so the fuzzer reports the input) when the screen model breaks a rule
// that holds whatever was shown: the cursor on the screen, and no cell holding a
// control character (C0, DEL or C1) or anything that is not a Unicode character.
void check_screen();
