/*
 * Writes versions as dotted decimal text. The word 0x01020A03 gives "2.10.3", since each part is
 * masked to one byte.
 */
#include "firmware/version.h"

#include "base/format.h"

std::string FormatVersion(uint32_t word) {
    return Format("%d.%d.%d", static_cast<int>((word >> 16) & 0xFF), static_cast<int>((word >> 8) & 0xFF),
                  static_cast<int>(word & 0xFF));
}

std::string FormatTriple(const VersionTriple& triple) {
    return Format("%d.%d.%d", triple.major, triple.minor, triple.patch);
}
