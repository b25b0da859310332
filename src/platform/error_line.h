// The one line a failing run leaves on standard error, so that cron mail and
// script logs say what went wrong.
#pragma once

#include <string>

// Writes "tesseda: " and the message, then ": " and the host's reason when err is
// not 0.
void write_error_line(const std::string &message, int err);
