// The clock: the current instant and the local date and time of day as texts.
#pragma once

#include <cstdint>
#include <ctime>

// One reading of the clock: the instant, and the local date and time of that
// same second, so that the three never disagree (as three readings could
// across a second, or across midnight).
struct ClockReading {
  std::uint32_t instant = 0;  // seconds since 1970-01-01 00:00:00 UTC, modulo 2^32
  char date[9] = {};          // "MM/DD/YY" and its terminating zero
  char time[9] = {};          // "HH:MM:SS" and its terminating zero
};
ClockReading clock_now();

// The clock's state: the system's, or a fixed instant.
struct ClockSetting {
  bool fixed = false;
  std::time_t fixed_at = 0;
};

// For tests: the clock stands at this instant until set again; clock_use_system
// goes back to the real one.
void clock_set(std::time_t t);
void clock_use_system();
