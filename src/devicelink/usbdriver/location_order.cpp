/*
 * Puts devices in physical order by comparing their location paths piece by piece. A path is cut
 * at '#', the pieces at the same position are parsed into a name and a number, and the first
 * unequal pair decides; with no such pair the shorter path comes first. Paths are parsed anew in
 * the sort's comparisons, so nothing is kept between calls. Devices without a location go last.
 */
#include "devicelink/usbdriver/location_order.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace {

// One "NAME(number)" segment of a location path; a segment of another form
// is a name alone, compared as text.
struct LocationSegment {
    std::string name;
    bool hasNumber = false;
    uint64_t number = 0;
};

LocationSegment SegmentOf(const std::string& text) {
    LocationSegment segment;
    const size_t open = text.find('(');
    // Brackets with nothing in them count as text: in "USB()" open is 3 and the size 5, so 3 + 2
    // >= 5. An empty segment stops at the npos test, before back() would read it.
    if (open == std::string::npos || text.back() != ')' || open + 2 >= text.size()) {
        segment.name = text;
        return segment;
    }
    // PCI(1C00) is device and function in hex; USB(12) a decimal port. Read
    // as hex, decimal digits keep their order, so one reading serves both.
    uint64_t number = 0;
    for (size_t at = open + 1; at + 1 < text.size(); ++at) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[at])));
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        // Shifting a number above this limit would lose its top digit, so a 17th significant digit
        // makes the segment plain text.
        if (digit < 0 || number > (UINT64_MAX >> 4)) {
            segment.name = text;
            return segment;
        }
        number = number << 4 | static_cast<uint64_t>(digit);
    }
    segment.name = text.substr(0, open);
    segment.hasNumber = true;
    segment.number = number;
    return segment;
}

std::vector<std::string> SplitSegments(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = path.find('#', start);
        // At the last segment end is npos, and substr cuts the huge length to what is left.
        parts.push_back(path.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

int CompareSegments(const LocationSegment& a, const LocationSegment& b) {
    if (const int names = a.name.compare(b.name); names != 0) return names < 0 ? -1 : 1;
    if (a.hasNumber != b.hasNumber) return a.hasNumber ? 1 : -1;
    if (a.number != b.number) return a.number < b.number ? -1 : 1;
    return 0;
}

}  // namespace

int CompareLocationPaths(const std::string& a, const std::string& b) {
    const std::vector<std::string> left = SplitSegments(a);
    const std::vector<std::string> right = SplitSegments(b);
    for (size_t i = 0; i < left.size() && i < right.size(); ++i) {
        if (const int order = CompareSegments(SegmentOf(left[i]), SegmentOf(right[i])); order != 0) return order;
    }
    if (left.size() == right.size()) return 0;
    return left.size() < right.size() ? -1 : 1;
}

void OrderByLocation(std::vector<LocatedInterface>& interfaces) {
    std::stable_sort(interfaces.begin(), interfaces.end(), [](const LocatedInterface& a, const LocatedInterface& b) {
        // Two devices without a location compare as equal, as a sort requires, and so keep their
        // order.
        if (a.location.empty() || b.location.empty()) return !a.location.empty() && b.location.empty();
        return CompareLocationPaths(a.location, b.location) < 0;
    });
}
