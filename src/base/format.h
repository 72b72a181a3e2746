#pragma once
// printf-style formatting into std::string, checked by the compiler against
// the format string at every call site (as printf, or as gnu_printf, the C99
// printf of mingw-w64: KPX_PRINTF_ARCHETYPE in the top CMakeLists.txt).

#include <cstdarg>
#include <cstdint>
#include <string>

std::string Format(const char* format, ...) __attribute__((format(KPX_PRINTF_ARCHETYPE, 1, 2)));
std::string FormatV(const char* format, va_list args) __attribute__((format(KPX_PRINTF_ARCHETYPE, 1, 0)));

// Seconds since 1970 as an ISO 8601 UTC time, "2026-12-15T13:47:21Z": the
// form the update history and the USB recordings date themselves with.
std::string UtcTimeText(int64_t unixSeconds);
