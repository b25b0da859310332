// The user name: taken from the command line once, stored in the record as 28 bytes,
// and shown or written as a column of 28 cells.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

constexpr std::size_t user_name_width = 28;

// The one or two name words (argv[3], argv[4] when given) joined by a blank; each
// control character made "?", so no name breaks or forges a text log line; cut to
// at most 28 bytes, never inside a character; blank-padded to 28 bytes.
std::string fit_user_name(int argc, char *argv[]);

// A name of the record as it is shown and written: as the screen shows it, padded
// with blanks to as many cells as it has bytes. So the 28-byte user name and the
// estimated-time marker take 28 cells, and the columns after them line up whatever
// their characters.
std::string name_column(std::string_view name);
