// Where the program looks for the files beside it, checked against the
// kernel's own answer (Linux).

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/program_directory.h"

namespace {

TEST(ProgramDirectoryTest, IsTheExecutablesDirectory) {
    char path[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", path, sizeof path - 1), 0);
    const std::filesystem::path executable(path);
    EXPECT_EQ(ProgramDirectoryPath("a10_dptrx_hdr.rbf"), (executable.parent_path() / "a10_dptrx_hdr.rbf").string());
}

}  // namespace
