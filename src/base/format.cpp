/*
 * Formats into a stack buffer first and allocates a string of the exact length only when the text
 * does not fit.
 */
#include "base/format.h"

#include <cstdio>
#include <ctime>

std::string FormatV(const char* format, va_list args) {
    char small[256];
    va_list again;
    // The first vsnprintf uses args up, so the second pass needs its own copy, which must be ended
    // on each return.
    va_copy(again, args);
    const int length = std::vsnprintf(small, sizeof small, format, args);
    if (length < 0) {
        va_end(again);
        return {};
    }
    // length leaves out the terminator: 255 characters fit in small, 256 need the second pass.
    if (static_cast<size_t>(length) < sizeof small) {
        va_end(again);
        return std::string(small, static_cast<size_t>(length));
    }
    std::string text(static_cast<size_t>(length), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    return text;
}

std::string UtcTimeText(int64_t unixSeconds) {
    const std::time_t time = static_cast<std::time_t>(unixSeconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}
