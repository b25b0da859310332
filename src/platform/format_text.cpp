/*
 * The variadic function hands its arguments to the va_list one, which does all the formatting.
 */
#include "platform/format_text.h"

#include <cstdio>

std::string vformat_text(const char *fmt, va_list args) {
  va_list again;
  // The first vsnprintf uses up args, so a second pass needs this copy.
  va_copy(again, args);
  // Formatted once where it fits a panel's line, else measured and formatted again.
  char line[256];
  const int size = std::vsnprintf(line, sizeof line, fmt, args);
  std::string text;
  // 255 characters still fit with their null; an error, being negative, gives an empty text.
  if (size > 0 && static_cast<std::size_t>(size) < sizeof line) {
    text.assign(line, static_cast<std::size_t>(size));
  } else if (size > 0) {
    // Room for the null vsnprintf writes, cut off again afterwards.
    text.resize(static_cast<std::size_t>(size) + 1);
    std::vsnprintf(text.data(), text.size(), fmt, again);
    text.resize(static_cast<std::size_t>(size));
  }
  va_end(again);
  return text;
}

std::string format_text(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = vformat_text(fmt, args);
  va_end(args);
  return text;
}
