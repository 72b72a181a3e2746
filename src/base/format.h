#pragma once
// printf-style formatting into std::string, checked by the compiler against
// the format string at every call site.

#include <cstdarg>
#include <string>

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
