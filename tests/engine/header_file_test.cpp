/*
 * Checks how a header file in the program directory is turned into version text. The fixture
 * writes made-up headers into a scratch folder, and the test points the program directory there,
 * so that bare file names resolve to them.
 */
#include "engine/header_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "base/little_endian.h"
#include "support/scratch_folder.h"

namespace {

class HeaderFileTest : public ::testing::Test {
protected:
    HeaderFileTest() : directory(folder_.Path().string()) {}
    void Write(const char* name, const std::vector<uint8_t>& bytes) {
        std::FILE* file = std::fopen((directory + "/" + name).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    // A header: words 1 (version) and 2 (count), component 0's records.
    static std::vector<uint8_t> Header(uint32_t version, uint32_t count, size_t size = 1140) {
        // Built at full length first, so that the writes below stay in range whatever size is
        // asked for; the resize then cuts it.
        std::vector<uint8_t> bytes(1140, 0);
        WriteLe32(bytes, 0, 285);
        WriteLe32(bytes, 4, version);
        WriteLe32(bytes, 8, count);
        for (const auto& [at, value] : {std::pair{0xB0 + 16, 0u},
                                        {0xB0 + 20, 2u},
                                        {0xB0 + 24, 5u},
                                        {0xB0 + 32, 1u},
                                        {0xB0 + 36, 9u},
                                        {0xB0 + 40, 34u}})
            WriteLe32(bytes, at, value);
        bytes.resize(size);
        return bytes;
    }

private:
    ScratchFolder folder_{"kpx-headerfile-"};

protected:
    // Initialised from folder_, so it has to stay declared after it: members are constructed in
    // the order of their declaration.
    const std::string directory;
};

// A count of 1 shows component 0's two versions; a count of 3 shows word 1, where 0x156A reads as
// 0.21.106 (0x15 is 21, 0x6A is 106). A count of zero takes the component form too, with zeros for
// the records that are cut off.
TEST_F(HeaderFileTest, VersionTextByComponentCount) {
    ScopedProgramDirectory use(directory);
    Write("one.rbf", Header(0x156A, 1));
    Write("several.rbf", Header(0x156A, 3));
    Write("short.rbf", Header(0x156A, 3, 6));  // the count word is cut off: zero
    EXPECT_EQ(HeaderFileVersionText("missing.rbf"), "-");
    EXPECT_EQ(HeaderFileVersionText("one.rbf"), "0.2.5/1.9.34");
    EXPECT_EQ(HeaderFileVersionText("several.rbf"), "0.21.106");
    EXPECT_EQ(HeaderFileVersionText("short.rbf"), "0.0.0/0.0.0");
    EXPECT_EQ(ProgramDirectoryPath("one.rbf"), directory + "/one.rbf");
}

}  // namespace
