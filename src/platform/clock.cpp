// The clock: the system's time, or a fixed instant that a test has set.
#include "platform/clock.h"

#include <cstdio>

#include "platform/platform.h"

namespace {

ClockSetting &setting() { return platform().clock; }

std::time_t now() { return setting().fixed ? setting().fixed_at : std::time(nullptr); }

// Three numbers of two digits each with a separator between them: 8 characters.
void two_digit_text(char (&out)[9], int a, int b, int c, char sep) {
  auto two = [](int v) { return static_cast<unsigned>((v % 100 + 100) % 100); };
  std::snprintf(out, sizeof out, "%02u%c%02u%c%02u", two(a), sep, two(b), sep, two(c));
}

}  // namespace

ClockReading clock_now() {
  const std::time_t t = now();
  std::tm tm{};
  localtime_r(&t, &tm);
  ClockReading r;
  // Modulo 2^32, so durations taken as 32-bit differences stay right past 2038.
  r.instant = static_cast<std::uint32_t>(static_cast<std::uint64_t>(t));
  two_digit_text(r.date, tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100, '/');
  two_digit_text(r.time, tm.tm_hour, tm.tm_min, tm.tm_sec, ':');
  return r;
}

void clock_set(std::time_t t) {
  ClockSetting &c = setting();
  c.fixed = true;
  c.fixed_at = t;
}

void clock_use_system() { setting().fixed = false; }
