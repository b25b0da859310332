// Runs the command line through the same entry that main uses, in-process, as a
// new run in the test's context (begin_run): the globals back to their start
// state, a fresh 25-row screen model, the keys given.
#pragma once

#include <string>
#include <vector>

#include "tesseda/outcome.h"

int run_in_process(std::vector<std::string> args, const std::string &keys = "");
// The same, giving the run's ending as main receives it: its outcome, and for a
// failure what standard error says of it.
Ending ending_in_process(std::vector<std::string> args, const std::string &keys = "");

// The screen model of the last run as text, its 25 rows each ended by a line feed.
std::string screen_text();
