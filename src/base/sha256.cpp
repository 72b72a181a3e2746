/*
 * Converts digests to hex text and back; the parser accepts what the writer produces, and
 * upper-case digits too.
 */
#include "base/sha256.h"

std::string Sha256Hex(const Sha256Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (const uint8_t byte : digest) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0xF]);
    }
    return text;
}

bool Sha256FromHex(std::string_view text, Sha256Digest& digest) {
    // Checked first, so that the loop's indexes, up to 63, stay inside the text.
    if (text.size() != digest.size() * 2) return false;
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    Sha256Digest parsed{};
    for (size_t i = 0; i < parsed.size(); ++i) {
        const int high = nibble(text[2 * i]);
        const int low = nibble(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        // "a7" parses to 10 and 7, and 10 << 4 | 7 is 0xA7.
        parsed[i] = static_cast<uint8_t>(high << 4 | low);
    }
    // Assigned only once every digit has parsed, so a refused text leaves the caller's digest
    // unchanged.
    digest = parsed;
    return true;
}
