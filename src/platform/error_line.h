// The one line a failing run leaves on standard error, so that cron mail and
// script logs say what went wrong.
#pragma once

#include <string>

// Standard error is the terminal on standard output, where the panels are shown:
// the user has read the outcome there, and needs no line. Asked before standard
// output is closed.
bool stderr_shows_panels();
// Writes "tesseda: " and the message, then ": " and the host's reason when err is
// not 0.
void write_error_line(const std::string &message, int err);
