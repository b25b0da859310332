// The one line a failing run leaves on standard error, so that cron mail and
// script logs say what went wrong.
#pragma once

#include <string>

#include "platform/failure_reason.h"

// Writes "tesseda: " and the message, then ": " and the reason when there is one.
void write_error_line(const std::string &message, const Reason &why);

// The steps that failed after the run's work was done (the run still
// succeeds): kept until the run ends, then written as "tesseda: warning: "
// lines, each as its line will say it.
struct Warnings {
  std::string lines;
};
void note_warning(Warnings &w, const std::string &text, const Reason &why);
void write_warnings(const Warnings &w);
