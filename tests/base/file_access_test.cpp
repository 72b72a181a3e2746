// Files named by UTF-8 paths: letters outside ASCII and paths past the 260
// characters of Windows' old limit reach the file of that name, whichever
// call opens it (run under wine in the Windows build).

#include "base/file_access.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_open_flags.h"
#include "base/temporary_folder.h"

namespace {

class FileAccessFolder : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = MakeTemporaryFolder("kpx-file-access-");
        ASSERT_FALSE(folder_.empty());
    }
    void TearDown() override {
        EXPECT_TRUE(RemoveTree(folder_));
        EXPECT_FALSE(std::filesystem::exists(FileSystemPath(folder_)));
    }
    std::string folder_;
};

// The names in the folder, as UTF-8.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<FolderEntry> entries;
    EXPECT_TRUE(ListFolder(folder, entries)) << folder;
    std::vector<std::string> names;
    for (const FolderEntry& entry : entries) names.push_back(entry.name);
    return names;
}

TEST_F(FileAccessFolder, EveryRoadReachesTheFileOfThatName) {
    const std::string deep =
        folder_ + "/" + std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(60, 'c');
    std::error_code made;
    std::filesystem::create_directories(FileSystemPath(deep), made);
    ASSERT_FALSE(made) << made.message();
    for (const std::string& folder : {folder_, deep}) {
        for (const std::string name : {"Überblick.rbf", "Отчёт 1.rbf", "Jörg-Prüfung"}) {
            SCOPED_TRACE(name + " in a folder of " + std::to_string(folder.size()) + " characters");
            const std::string path = folder + "/" + name;
            std::FILE* file = OpenFile(path, "wb");
            ASSERT_NE(file, nullptr);
            EXPECT_GE(std::fputs("kpx", file), 0);
            std::fclose(file);
            EXPECT_TRUE(std::filesystem::is_regular_file(FileSystemPath(path)));
            const std::vector<std::string> names = Names(folder);
            EXPECT_NE(std::find(names.begin(), names.end(), name), names.end())
                << "the exact name on disk: " << (names.empty() ? "" : names.back());
            const int fd = OpenFileDescriptor(path, O_RDONLY | kOpenPrivate);
            EXPECT_GE(fd, 0);
            if (fd >= 0) close(fd);
            EXPECT_TRUE(RemoveFile(path));
            EXPECT_FALSE(std::filesystem::exists(FileSystemPath(path)));
        }
    }
    // The deep tree goes with everything in it, and a listing of its folder
    // names its own entries, not another folder's.
    std::FILE* left = OpenFile(deep + "/Überblick.rbf", "wb");
    ASSERT_NE(left, nullptr);
    std::fclose(left);
    EXPECT_EQ(Names(deep), std::vector<std::string>{"Überblick.rbf"});
    const std::string top = folder_ + "/" + std::string(100, 'a');
    EXPECT_TRUE(RemoveTree(top));
    EXPECT_FALSE(std::filesystem::exists(FileSystemPath(top)));
}

}  // namespace
