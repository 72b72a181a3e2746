/*
 * Walks the text one UTF-8 sequence at a time. DecodeOne checks and measures the sequence, Escaped
 * judges its code point, and PrintableText copies or escapes it and moves on by the decoded
 * length, or by a single byte where nothing decoded.
 */
#include "base/printable_text.h"

#include "base/format.h"

namespace {

// The length of the well-formed UTF-8 sequence at the start of text and its
// code point; 0 when it is none (stray continuation, overlong form,
// surrogate, beyond U+10FFFF, cut short).
size_t DecodeOne(std::string_view text, char32_t& codePoint) {
    // Reads the first byte unchecked, so text must not be empty; the loop in PrintableText sees to
    // that.
    const auto lead = static_cast<unsigned char>(text[0]);
    size_t length = 0;
    char32_t value = 0;
    char32_t lowest = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    // C0 and C1 could only begin overlong forms of ASCII, so two-byte leads start at C2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0u) != 0x80u) return 0;
        // Each continuation byte adds six bits: E2 80 AE goes from 0x2 to 0x80 to 0x202E.
        value = (value << 6) | (byte & 0x3Fu);
    }
    // Catches what the lead byte alone cannot: E0 80 AF yields 0x2F, below the three-byte minimum
    // of 0x800, and F4 90 80 80 yields 0x110000.
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    codePoint = value;
    return length;
}

bool Escaped(char32_t codePoint) {
    return codePoint < 0x20 || codePoint == 0x7F || (codePoint >= 0x80 && codePoint <= 0x9F) ||
           (codePoint >= 0x202A && codePoint <= 0x202E) || (codePoint >= 0x2066 && codePoint <= 0x2069);
}

}  // namespace

std::string PrintableText(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    while (!text.empty()) {
        char32_t codePoint = 0;
        const size_t length = DecodeOne(text, codePoint);
        if (length == 0) {
            // Dropping only one byte lets decoding resume at the next: C3 41 becomes \xC3 followed
            // by a plain A.
            shown += Format("\\x%02X", static_cast<unsigned char>(text[0]));
            text.remove_prefix(1);
            continue;
        }
        if (!Escaped(codePoint))
            shown.append(text.substr(0, length));
        else if (codePoint < 0x80)
            shown += Format("\\x%02X", static_cast<unsigned>(codePoint));
        else
            shown += Format("\\u%04X", static_cast<unsigned>(codePoint));
        text.remove_prefix(length);
    }
    return shown;
}
