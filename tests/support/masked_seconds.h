#pragma once
// Job texts carry times measured on the wall clock ("Done in 12.5 seconds"):
// tests compare them with the number masked.

#include <cctype>
#include <string>

// Every number (digits and dots) that `before` precedes and " seconds"
// follows, replaced by "#": MaskedSeconds("in 3.5 seconds", "in ") is
// "in # seconds".
inline std::string MaskedSeconds(const std::string& text, const std::string& before = "") {
    static const std::string kUnit = " seconds";
    std::string masked;
    size_t copied = 0;
    for (size_t unit = text.find(kUnit); unit != std::string::npos; unit = text.find(kUnit, unit + 1)) {
        size_t start = unit;
        while (start > copied && (std::isdigit(static_cast<unsigned char>(text[start - 1])) || text[start - 1] == '.'))
            --start;
        const bool preceded = start >= before.size() && text.compare(start - before.size(), before.size(), before) == 0;
        if (start == unit || !preceded) continue;
        masked.append(text, copied, start - copied);
        masked += '#';
        copied = unit;
    }
    return masked.append(text, copied, std::string::npos);
}
