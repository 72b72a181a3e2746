/*
 * Pins the 524-byte layout of a log record and the way text is formatted into it. Records are
 * packed and decoded again, wrong sizes are offered to DecodeLogRecord, and texts of awkward
 * length go through Formatted to see where they are cut.
 */
#include "log/log_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The attribute lets the compiler check the arguments from parameter 2 on against the format in
// parameter 1. It sits on a separate declaration because GCC does not accept it in this position
// on a definition.
LogRecord Formatted(const char* format, ...) __attribute__((format(KPX_PRINTF_ARCHETYPE, 1, 2)));

LogRecord Formatted(const char* format, ...) {
    LogRecord record{};
    va_list args;
    va_start(args, format);
    FormatLogRecordText(record, format, args);
    va_end(args);
    return record;
}

std::vector<uint8_t> BytesOf(const LogRecord& record) {
    const auto bytes = LogRecordBytes(record);
    return {bytes.begin(), bytes.end()};
}

}  // namespace

TEST(LogRecord, FieldsAreLittleEndianAtTheirOffsets) {
    LogRecord record{};
    SetLogRecordLevel(record, 0x0201);
    SetLogRecordSequence(record, 0xFFFE);
    SetLogRecordFileTime(record, 0x0102030405060708ULL);
    std::strcpy(record.text, "hi");
    const std::vector<uint8_t> bytes = BytesOf(record);
    ASSERT_EQ(bytes.size(), 524u);
    // Level takes bytes 0 and 1, sequence 2 and 3, file time 4 to 11, and the text starts at 12.
    // The values have unequal bytes, so a swapped order would show.
    const std::vector<uint8_t> head = {0x01, 0x02, 0xFE, 0xFF, 0x08, 0x07, 0x06, 0x05,
                                       0x04, 0x03, 0x02, 0x01, 'h',  'i',  0};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 15), head);

    DecodedLogRecord decoded;
    ASSERT_TRUE(DecodeLogRecord(bytes, decoded));
    EXPECT_EQ(decoded.level, 0x0201u);
    EXPECT_EQ(decoded.sequence, 0xFFFEu);
    EXPECT_EQ(decoded.fileTime, 0x0102030405060708ULL);
    EXPECT_EQ(decoded.text, "hi");
}

TEST(LogRecord, DecodeTakesOnlyWholeRecords) {
    DecodedLogRecord decoded;
    std::vector<uint8_t> bytes(524, 'x');
    // No terminator at all: the text stops at the end of its field.
    ASSERT_TRUE(DecodeLogRecord(bytes, decoded));
    EXPECT_EQ(decoded.text, std::string(512, 'x'));
    for (size_t size : {0u, 12u, 523u, 525u, 1024u}) {
        bytes.assign(size, 0);
        EXPECT_FALSE(DecodeLogRecord(bytes, decoded)) << size;
    }
}

struct CutCase {
    const char* name;
    std::string text;
    std::string expected;
};

TEST(LogRecord, TextIsCutTo511BytesNeverInsideACharacter) {
    const std::string a510(510, 'a');
    const std::string a509(509, 'a');
    const std::string a508(508, 'a');
    const std::string euro = "\xE2\x82\xAC";      // 3 bytes
    const std::string clef = "\xF0\x9D\x84\x9E";  // 4 bytes
    // The field has 512 bytes and one is kept for the terminator. With 510 letters a 3-byte
    // character has room for one byte, so it is dropped whole and 510 remain. In the last row E9
    // looks like the start of a 3-byte character, so the one at position 511 is dropped as
    // incomplete.
    const CutCase cases[] = {
        {"short", "Read from register 10 value 07", "Read from register 10 value 07"},
        {"exactly 511", std::string(511, 'b'), std::string(511, 'b')},
        {"600 ascii", std::string(600, 'c'), std::string(511, 'c')},
        {"2-byte fits", a509 + "\xC3\xA9" + "zz", a509 + "\xC3\xA9"},
        {"2-byte split", a510 + "\xC3\xA9", a510},
        {"3-byte fits", a508 + euro + "z", a508 + euro},
        {"3-byte split after 1", a510 + euro, a510},
        {"3-byte split after 2", a509 + euro, a509},
        {"4-byte split after 3", a508 + clef, a508},
        {"4-byte fits", std::string(507, 'a') + clef + "z", std::string(507, 'a') + clef},
        // Not UTF-8 to begin with: cut by bytes only.
        {"stray continuations", std::string(505, 'a') + std::string(10, '\x80'),
         std::string(505, 'a') + std::string(6, '\x80')},
        {"latin-1", std::string(600, '\xE9'), std::string(510, '\xE9')},
    };
    for (const CutCase& test : cases) {
        SCOPED_TRACE(test.name);
        const LogRecord record = Formatted("%s", test.text.c_str());
        EXPECT_EQ(std::string(record.text), test.expected);
        // The rest of the field must be zero, so no piece of a dropped character may stay behind
        // the text.
        for (size_t at = test.expected.size(); at < kLogTextSize; ++at) ASSERT_EQ(record.text[at], 0) << at;
    }
}
