#pragma once
// printf-style formatting into std::string, checked by the compiler against
// the format string at every call site.

#include <cstdarg>
#include <cstdint>
#include <string>

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// Seconds since 1970 as an ISO 8601 UTC time, "2026-12-15T13:47:21Z": the
// form the update history and the USB recordings date themselves with.
std::string UtcTimeText(int64_t unixSeconds);
