/*
 * Writes random bytes as hex, high half first: 0x3A becomes "3a", and a count of 8 gives 16
 * characters.
 */
#include "base/random_bytes.h"

#include <vector>

std::string RandomHex(size_t count) {
    std::vector<unsigned char> bytes(count);
    if (!FillRandomBytes(bytes.data(), bytes.size())) return {};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}
