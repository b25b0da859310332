// printf-style formatting into a text of any length.
#pragma once

#include <cstdarg>
#include <string>

std::string vformat_text(const char *fmt, va_list args) __attribute__((format(printf, 1, 0)));
std::string format_text(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
