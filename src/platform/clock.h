// The clock: the local date and time of day as texts, and the current instant.
#pragma once

#include <cstdint>
#include <ctime>

// Seconds since 1970-01-01 00:00:00 UTC, modulo 2^32.
std::uint32_t clock_instant();
// "MM/DD/YY" and "HH:MM:SS" of the local time, each with its terminating zero.
void clock_date_text(char (&out)[9]);
void clock_time_text(char (&out)[9]);

// For tests: the clock stands at this instant until set again; clock_use_system
// goes back to the real one.
void clock_set(std::time_t t);
void clock_use_system();
