/*
 * Turns USB recording entries into single lines of text and parses such lines back. UsbRecordLine
 * builds a line from fixed words, StateText and the escape helpers; ParseUsbRecordLine splits at
 * blanks first and decodes the fields afterwards, which works because escaping leaves no blank
 * inside a field. The header line has its own writer and parser. Parsers return false on malformed
 * input and may have filled part of their output by then. No state is kept between calls.
 */
#include "devicelink/usbdriver/usb_record_format.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "base/format.h"

using namespace kpx;

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr char kMissing[] = "-";
// A lone percent sign can stand for the empty text because Escape turns a real one into %25. An
// actually empty field would only show as two blanks in a row, and Unescape rejects it.
constexpr char kEmptyText[] = "%";

// OpNameOf searches these rows by operation, ParseUsbRecordLine by word. UsbRecordLine and
// UsbRecordRequestText spell some of the words out themselves, so a changed word has to change
// there too, or written lines no longer parse.
struct OpName {
    UsbRecordOp op;
    const char* name;
};

// Transfers are named by direction (out, in) and found apart from this table.
constexpr OpName kOpNames[] = {
    {UsbRecordOp::Paths, "paths"}, {UsbRecordOp::Name, "name"},   {UsbRecordOp::Create, "create"},
    {UsbRecordOp::Count, "count"}, {UsbRecordOp::Open, "open"},   {UsbRecordOp::Close, "close"},
    {UsbRecordOp::Drop, "drop"},   {UsbRecordOp::Cycle, "cycle"},
};

// Searched by kind when writing and by text when parsing. A kind without a row would be written as
// io-error and read back as IoError.
struct FailureName {
    UsbFailure failure;
    const char* name;
};

constexpr FailureName kFailureNames[] = {
    {UsbFailure::None, "ok"},           {UsbFailure::TimedOut, "timed-out"},         {UsbFailure::DeviceGone, "gone"},
    {UsbFailure::Overflow, "overflow"}, {UsbFailure::NotOpen, "not-open"},           {UsbFailure::IoError, "io-error"},
    {UsbFailure::Stalled, "stalled"},   {UsbFailure::AccessDenied, "access-denied"},
};

// Gives -1 for a character that is no hex digit. Lower case is accepted although Escape and
// RecordHex write upper case.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads exactly the given number of digits, highest first: "2F" gives 2, then 2 << 4 | 15 = 47. A
// text that ends too early fails before a character is read, so callers need not check the length.
// Up to eight digits fit; after a bad digit value holds a partial number.
bool ParseHexNumber(const std::string& text, size_t at, size_t digits, uint32_t& value) {
    if (at + digits > text.size()) return false;
    value = 0;
    for (size_t i = 0; i < digits; ++i) {
        const int digit = HexValue(text[at + i]);
        if (digit < 0) return false;
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    return true;
}

// Serves bytes and UTF-16 units alike: the bytes "a b%" become a%20b%25, and the unit 0x20AC
// becomes %u20AC.
template <typename Unit>
std::string Escape(const Unit* units, size_t count) {
    if (count == 0) return kEmptyText;
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        // Widening goes through the unsigned type first. Where char is signed, byte 0xE9 would
        // otherwise become 0xFFFFFFE9 and take the %u branch instead of giving %E9.
        const uint32_t unit = static_cast<std::make_unsigned_t<Unit>>(units[i]);
        if (unit > 0x20 && unit < 0x7F && unit != '%')
            text.push_back(static_cast<char>(unit));
        else if (unit <= 0xFF)
            text += Format("%%%02X", unit);
        else
            text += Format("%%u%04X", unit);
    }
    return text;
}

// Unit values; false on a broken escape.
bool Unescape(const std::string& field, std::vector<uint32_t>& units) {
    units.clear();
    // Has to be caught before the loop, where a lone percent sign would count as an escape cut
    // short.
    if (field == kEmptyText) return true;
    if (field.empty()) return false;
    for (size_t i = 0; i < field.size();) {
        uint32_t value = 0;
        if (field[i] != '%') {
            units.push_back(static_cast<unsigned char>(field[i]));
            ++i;
        } else if (i + 1 < field.size() && field[i + 1] == 'u') {
            // The letter u is no hex digit, so it cannot be mistaken for the start of a two-digit
            // escape.
            if (!ParseHexNumber(field, i + 2, 4, value)) return false;
            units.push_back(value);
            i += 6;
        } else {
            if (!ParseHexNumber(field, i + 1, 2, value)) return false;
            units.push_back(value);
            i += 3;
        }
    }
    return true;
}

// Keeps empty fields so that the parsers see a stray blank: a doubled blank gives an empty field
// in the middle, a trailing one an empty field at the end. An empty line gives one empty field.
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    // After a trailing blank start equals the size; substr accepts that and returns the empty last
    // field.
    while (start <= line.size()) {
        const size_t blank = line.find(' ', start);
        fields.push_back(line.substr(start, blank == std::string::npos ? std::string::npos : blank - start));
        if (blank == std::string::npos) break;
        start = blank + 1;
    }
    return fields;
}

// The digit check is needed because strtoull itself would skip leading blanks and accept a sign.
// Twenty characters hold the largest 64-bit value, 18446744073709551615; a larger number of that
// length makes strtoull set ERANGE, which is why errno is cleared before the call.
bool ParseUnsigned(const std::string& text, uint64_t& value) {
    if (text.empty() || text.size() > 20) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

// Parses into 64 bits first, so 4294967296 is seen as too large instead of wrapping to 0. On
// failure value is left alone.
bool ParseU32(const std::string& text, uint32_t& value) {
    uint64_t wide = 0;
    if (!ParseUnsigned(text, wide) || wide > UINT32_MAX) return false;
    value = static_cast<uint32_t>(wide);
    return true;
}

// Accepts d1 and up; a bare d and d0 fail, since devices are numbered from 1.
bool ParseDevice(const std::string& text, uint32_t& device) {
    return text.size() > 1 && text[0] == 'd' && ParseU32(text.substr(1), device) && device > 0;
}

// "-" or two hex digits.
bool ParseAddress(const std::string& text, int& address) {
    if (text == kMissing) {
        address = -1;
        return true;
    }
    uint32_t value = 0;
    // The size is checked here because ParseHexNumber ignores whatever follows the digits it was
    // asked for.
    if (text.size() != 2 || !ParseHexNumber(text, 0, 2, value)) return false;
    address = static_cast<int>(value);
    return true;
}

// Any negative address is written as missing and so reads back as -1; 2 becomes 02, keeping the
// two digits ParseAddress demands.
std::string AddressText(int address) { return address < 0 ? kMissing : Format("%02X", address); }

// Gives one field for a closed device and seven for an open one, the counts ParseState insists on.
// The descriptor must be empty or hold at least 18 bytes, because 18 are read from it.
std::string StateText(const UsbDeviceState& state) {
    if (!state.open) return "closed";
    std::string table;
    // Commas keep the table in one field: {0x81, -1, 0x02} gives 81,-,02. A table without entries
    // becomes a lone percent sign, which stays distinct from a table with one missing entry,
    // written as a dash.
    for (size_t i = 0; i < state.endpoints.size(); ++i) table += (i ? "," : "") + AddressText(state.endpoints[i]);
    if (table.empty()) table = kEmptyText;
    return "open " + EscapeRecordBytes(state.name) + " " + EscapeRecordText(state.serial) + " " +
           (state.descriptor.empty() ? std::string(kMissing) : RecordHex(state.descriptor.data(), 18)) + " " + table +
           " " + AddressText(state.bulkIn) + " " + AddressText(state.bulkOut);
}

// fields[at...] hold a state and nothing after it.
bool ParseState(const std::vector<std::string>& fields, size_t at, UsbDeviceState& state) {
    // Cleared first, so a closed state carries nothing over from an earlier use of the object.
    state = {};
    if (at >= fields.size()) return false;
    if (fields[at] == "closed") return fields.size() == at + 1;
    if (fields[at] != "open" || fields.size() != at + 7) return false;
    state.open = true;
    if (!UnescapeRecordBytes(fields[at + 1], state.name) || !UnescapeRecordText(fields[at + 2], state.serial))
        return false;
    // ParseRecordHex takes any even number of digits, so the descriptor's length needs its own
    // check.
    if (fields[at + 3] != kMissing &&
        (!ParseRecordHex(fields[at + 3], state.descriptor) || state.descriptor.size() != 18))
        return false;
    if (fields[at + 4] != kEmptyText) {
        size_t start = 0;
        while (true) {
            const size_t comma = fields[at + 4].find(',', start);
            int address = 0;
            // Without a further comma, npos as the count takes the rest of the field. An empty
            // entry, as in 81,,02, fails in ParseAddress.
            if (!ParseAddress(fields[at + 4].substr(start, comma == std::string::npos ? comma : comma - start),
                              address))
                return false;
            state.endpoints.push_back(address);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    return ParseAddress(fields[at + 5], state.bulkIn) && ParseAddress(fields[at + 6], state.bulkOut);
}

// Transfer has no row in the table; its word follows bit 7 of the endpoint, so 0x81 gives in and
// 0x02 gives out.
const char* OpNameOf(const UsbRecordEntry& entry) {
    if (entry.op == UsbRecordOp::Transfer) return entry.IsIn() ? "in" : "out";
    for (const OpName& name : kOpNames)
        if (name.op == entry.op) return name.name;
    return "?";
}

}  // namespace

std::string EscapeRecordText(const std::u16string& units) { return Escape(units.data(), units.size()); }

std::string EscapeRecordBytes(const std::string& bytes) { return Escape(bytes.data(), bytes.size()); }

bool UnescapeRecordText(const std::string& field, std::u16string& units) {
    std::vector<uint32_t> values;
    if (!Unescape(field, values)) return false;
    // An escape has at most four hex digits, so each value fits one UTF-16 unit. Surrogates are
    // copied as they are, paired or not.
    units.assign(values.begin(), values.end());
    return true;
}

bool UnescapeRecordBytes(const std::string& field, std::string& bytes) {
    std::vector<uint32_t> values;
    if (!Unescape(field, values)) return false;
    bytes.clear();
    for (uint32_t value : values) {
        // The shared decoder also takes the four-digit escape, which can name a unit too large for
        // a byte: %u20AC fails here, while %u0041 gives A.
        if (value > 0xFF) return false;
        bytes.push_back(static_cast<char>(value));
    }
    return true;
}

std::string RecordHex(const uint8_t* bytes, size_t length) {
    // Each byte fills two places, high half first, so 0x5A gives 5A. Length 0 gives an empty text,
    // which must not go into a line as a field.
    std::string text(length * 2, '0');
    for (size_t i = 0; i < length; ++i) {
        text[2 * i] = kHexDigits[bytes[i] >> 4];
        text[2 * i + 1] = kHexDigits[bytes[i] & 0xF];
    }
    return text;
}

// An empty text succeeds with no bytes. An odd length fails with bytes untouched; after a bad
// digit bytes already has its new size, but only the part before that digit is decoded.
bool ParseRecordHex(const std::string& text, std::vector<uint8_t>& bytes) {
    if (text.size() % 2 != 0) return false;
    bytes.resize(text.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int high = HexValue(text[2 * i]);
        const int low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}

const char* UsbFailureName(UsbFailure failure) {
    for (const FailureName& name : kFailureNames)
        if (name.failure == failure) return name.name;
    return "io-error";
}

bool ParseUsbFailureName(const std::string& text, UsbFailure& failure) {
    for (const FailureName& name : kFailureNames) {
        if (text == name.name) {
            failure = name.failure;
            return true;
        }
    }
    return false;
}

std::string UsbRecordHeader(const std::string& busDescription, const std::string& startedUtc) {
    // Both texts are escaped, so a bus description with blanks still fills one field and the
    // header keeps its four.
    return Format("%s %d %s %s", usbrecord::kMagic, usbrecord::kVersion, EscapeRecordBytes(busDescription).c_str(),
                  EscapeRecordBytes(startedUtc).c_str());
}

bool IsUsbRecordHeader(const std::string& line) {
    // The blank takes part in the comparison, so a longer word that merely begins with the magic
    // does not pass. A line shorter than that compares unequal.
    return line.compare(0, std::strlen(usbrecord::kMagic) + 1, std::string(usbrecord::kMagic) + " ") == 0;
}

bool ParseUsbRecordHeader(const std::string& line, int& version, std::string& busDescription) {
    version = 0;
    if (!IsUsbRecordHeader(line)) return false;
    const std::vector<std::string> fields = Split(line);
    uint32_t number = 0;
    if (fields.size() < 2 || !ParseU32(fields[1], number) || number > 1000) return false;
    // Set before the support check, so a caller can tell a header of version 2 (false, version 2)
    // from a line that is no header (false, version 0). The field count is checked only for the
    // version read here.
    version = static_cast<int>(number);
    if (version != usbrecord::kVersion || fields.size() != 4) return false;
    return UnescapeRecordBytes(fields[2], busDescription);
}

// A read of 64 bytes from endpoint 0x81 of device 1 gives "in d1 81 64": the endpoint in hex, the
// length in decimal. A transfer's time-out and bytes are left out.
std::string UsbRecordRequestText(const UsbRecordEntry& entry) {
    const std::string device = Format("d%" PRIu32, entry.device);
    switch (entry.op) {
        case UsbRecordOp::Paths: return "paths " + EscapeRecordBytes(entry.argument);
        case UsbRecordOp::Name: return "name " + EscapeRecordBytes(entry.argument);
        case UsbRecordOp::Create: return "create " + device + " " + EscapeRecordBytes(entry.argument);
        case UsbRecordOp::Open: return Format("open %s %d", device.c_str(), entry.number);
        case UsbRecordOp::Count:
        case UsbRecordOp::Close:
        case UsbRecordOp::Drop:
        case UsbRecordOp::Cycle: return std::string(OpNameOf(entry)) + " " + device;
        case UsbRecordOp::Transfer:
            return Format("%s %s %02X %" PRIu32, OpNameOf(entry), device.c_str(), entry.endpoint, entry.requested);
    }
    return "?";
}

// The order and number of fields must match what ParseUsbRecordLine checks, so a change on one
// side needs the same change on the other.
std::string UsbRecordLine(const UsbRecordEntry& entry) {
    std::string line = Format("%" PRIu64 " %" PRIu64 " ", entry.index, entry.timeUs);
    const std::string device = Format("d%" PRIu32, entry.device);
    switch (entry.op) {
        case UsbRecordOp::Paths:
            line += "paths " + EscapeRecordBytes(entry.argument) + (entry.ok ? " ok" : " fail");
            // The number of paths is not written; the parser takes each field after ok as one
            // path, and ok with nothing after it means an empty list.
            if (entry.ok)
                for (const std::string& path : entry.paths) line += " " + EscapeRecordBytes(path);
            break;
        case UsbRecordOp::Name:
            line += "name " + EscapeRecordBytes(entry.argument) +
                    (entry.ok ? " ok " + EscapeRecordBytes(entry.name) : std::string(" fail"));
            break;
        case UsbRecordOp::Create:
            // Create and open write no ok or fail; the state at the end of the line shows whether
            // the device is open.
            line += "create " + device + " " + EscapeRecordBytes(entry.argument) + " " + StateText(entry.state);
            break;
        case UsbRecordOp::Count: line += Format("count %s %d", device.c_str(), entry.number); break;
        case UsbRecordOp::Open:
            line += Format("open %s %d ", device.c_str(), entry.number) + StateText(entry.state);
            break;
        case UsbRecordOp::Close:
        case UsbRecordOp::Drop: line += std::string(OpNameOf(entry)) + " " + device; break;
        case UsbRecordOp::Cycle: line += "cycle " + device + (entry.ok ? " ok" : " fail"); break;
        case UsbRecordOp::Transfer:
            line +=
                Format("%s %s %02X %" PRIu32 " %" PRIu32 " %s %" PRIu32 " ", OpNameOf(entry), device.c_str(),
                       entry.endpoint, entry.requested, entry.timeOutMs, UsbFailureName(entry.failure), entry.moved);
            // Empty detail and empty bytes still fill a field each, so a transfer line has eleven
            // fields whatever it holds.
            line += entry.detail.empty() ? std::string(kMissing) : EscapeRecordBytes(entry.detail);
            line += " ";
            line += entry.bytes.empty() ? std::string(kMissing) : RecordHex(entry.bytes.data(), entry.bytes.size());
            break;
    }
    return line;
}

bool ParseUsbRecordLine(const std::string& line, UsbRecordEntry& entry, std::string& error) {
    // Fields the operation does not use keep these defaults.
    entry = {};
    const std::vector<std::string> f = Split(line);
    auto fail = [&error](const char* why) {
        error = why;
        return false;
    };
    if (f.size() < 3 || !ParseUnsigned(f[0], entry.index) || !ParseUnsigned(f[1], entry.timeUs))
        return fail("expected an index, a time and an operation");
    const std::string& op = f[2];
    const size_t n = f.size();
    // Handled before the table search, because these two words are not in kOpNames.
    if (op == "out" || op == "in") {
        entry.op = UsbRecordOp::Transfer;
        uint32_t endpoint = 0;
        if (n != 11 || !ParseDevice(f[3], entry.device) || f[4].size() != 2 || !ParseHexNumber(f[4], 0, 2, endpoint) ||
            !ParseU32(f[5], entry.requested) || !ParseU32(f[6], entry.timeOutMs) ||
            !ParseUsbFailureName(f[7], entry.failure) || !ParseU32(f[8], entry.moved))
            return fail("a transfer needs device, endpoint, length, time-out, result, bytes moved, detail and bytes");
        entry.endpoint = static_cast<uint8_t>(endpoint);
        // The line states the direction twice, in the word and in bit 7 of the endpoint. "in" with
        // endpoint 02 is refused.
        if ((op == "in") != entry.IsIn()) return fail("the direction does not match the endpoint");
        if (f[9] != kMissing && !UnescapeRecordBytes(f[9], entry.detail)) return fail("broken detail text");
        if (f[10] != kMissing && !ParseRecordHex(f[10], entry.bytes)) return fail("broken hex bytes");
        const size_t expected = entry.IsIn() ? entry.moved : entry.requested;
        if (entry.bytes.size() != expected || entry.moved > entry.requested)
            return fail("the bytes do not match the lengths");
        return true;
    }
    bool known = false;
    for (const OpName& name : kOpNames) {
        if (op == name.name) {
            entry.op = name.op;
            known = true;
        }
    }
    if (!known) return fail("unknown operation");
    switch (entry.op) {
        case UsbRecordOp::Paths:
            if (n < 5 || !UnescapeRecordBytes(f[3], entry.argument)) return fail("paths: broken interface class");
            entry.ok = f[4] == "ok";
            if (!entry.ok && (f[4] != "fail" || n != 5)) return fail("paths: expected ok or fail");
            for (size_t i = 5; i < n; ++i) {
                std::string path;
                if (!UnescapeRecordBytes(f[i], path)) return fail("paths: broken path");
                entry.paths.push_back(path);
            }
            return true;
        case UsbRecordOp::Name:
            if (n < 5 || !UnescapeRecordBytes(f[3], entry.argument)) return fail("name: broken path");
            entry.ok = f[4] == "ok";
            // After ok a sixth field must decode as the name and end the line; otherwise the word
            // must be fail and end it.
            if (entry.ok ? n != 6 || !UnescapeRecordBytes(f[5], entry.name) : f[4] != "fail" || n != 5)
                return fail("name: expected ok and a name, or fail");
            return true;
        case UsbRecordOp::Create:
            if (n < 6 || !ParseDevice(f[3], entry.device) || !UnescapeRecordBytes(f[4], entry.argument) ||
                !ParseState(f, 5, entry.state))
                return fail("create: expected device, interface class and state");
            return true;
        case UsbRecordOp::Open: {
            uint32_t index = 0;
            // Parsed as unsigned but kept in an int, so 2147483648 and above are refused before
            // the cast.
            if (n < 6 || !ParseDevice(f[3], entry.device) || !ParseU32(f[4], index) || index > INT32_MAX ||
                !ParseState(f, 5, entry.state))
                return fail("open: expected device, index and state");
            entry.number = static_cast<int>(index);
            return true;
        }
        case UsbRecordOp::Count: {
            uint32_t count = 0;
            if (n != 5 || !ParseDevice(f[3], entry.device) || !ParseU32(f[4], count) || count > 255)
                return fail("count: expected device and count");
            entry.number = static_cast<int>(count);
            return true;
        }
        case UsbRecordOp::Close:
        case UsbRecordOp::Drop:
            if (n != 4 || !ParseDevice(f[3], entry.device)) return fail("expected a device");
            return true;
        case UsbRecordOp::Cycle:
            if (n != 5 || !ParseDevice(f[3], entry.device) || (f[4] != "ok" && f[4] != "fail"))
                return fail("cycle: expected device and ok or fail");
            entry.ok = f[4] == "ok";
            return true;
        // Not reached, since no row of kOpNames yields Transfer; the case keeps the switch
        // complete.
        case UsbRecordOp::Transfer: break;
    }
    return fail("unknown operation");
}
