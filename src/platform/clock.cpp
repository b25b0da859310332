// The clock: the system's time, or a fixed instant that a test has set.
#include "platform/clock.h"

#include <cstdio>

#include "platform/platform.h"

namespace {

ClockSetting &setting() { return platform().clock; }

std::time_t now() { return setting().fixed ? setting().fixed_at : std::time(nullptr); }

std::tm local_now() {
  std::time_t t = now();
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

// Three numbers of two digits each with a separator between them: 8 characters.
void two_digit_text(char (&out)[9], int a, int b, int c, char sep) {
  auto two = [](int v) { return static_cast<unsigned>((v % 100 + 100) % 100); };
  std::snprintf(out, sizeof out, "%02u%c%02u%c%02u", two(a), sep, two(b), sep, two(c));
}

}  // namespace

std::uint32_t clock_instant() {
  // Modulo 2^32, so durations taken as 32-bit differences stay right past 2038.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now()));
}

void clock_date_text(char (&out)[9]) {
  std::tm tm = local_now();
  two_digit_text(out, tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100, '/');
}

void clock_time_text(char (&out)[9]) {
  std::tm tm = local_now();
  two_digit_text(out, tm.tm_hour, tm.tm_min, tm.tm_sec, ':');
}

void clock_set(std::time_t t) {
  ClockSetting &c = setting();
  c.fixed = true;
  c.fixed_at = t;
}

void clock_use_system() { setting().fixed = false; }
