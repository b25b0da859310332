// The one line a failing run leaves on standard error, so that cron mail and
// script logs say what went wrong.
#pragma once

#include <string>

#include "platform/failure_reason.h"

// Writes "tesseda: " and the message, then ": " and the reason when there is one.
void write_error_line(const std::string &message, const Reason &why);

// A step that failed after the run's work was done (the run still succeeds): kept
// until the run ends, then written as "tesseda: warning: " lines.
void note_warning(const std::string &text, const Reason &why);
void write_warnings();
// For tests: the warnings noted so far, each as its line would say it.
const std::string &warnings_noted();
void clear_warnings();
