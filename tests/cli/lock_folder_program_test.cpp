// Where kpxupdate keeps its device locks, as a user without a login session
// meets it: a folder another user made in /tmp does not stop the update, and
// a lock folder that cannot be used is said in words by every command.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/program_run.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// /tmp/kpx-<uid> as another user would make it first: writable by everyone
// and, when this test may hand it over, owned by someone else. A folder
// already there is left alone (it may be in use).
class ForeignTmpFolder {
public:
    ForeignTmpFolder() : path_("/tmp/kpx-" + std::to_string(geteuid())) {
        if (mkdir(path_.c_str(), 0700) != 0) return;
        made_ = true;
        chmod(path_.c_str(), 0777);
        if (geteuid() == 0) (void)!chown(path_.c_str(), 65534, 65534);
    }
    ~ForeignTmpFolder() {
        if (made_) rmdir(path_.c_str());
    }

private:
    std::string path_;
    bool made_ = false;
};

}  // namespace

TEST(KpxupdateLockFolder, AForeignTmpFolderWithoutARuntimeFolderStillLetsTheUserUpdate) {
    ScratchFolder home;
    ForeignTmpFolder foreign;
    const std::vector<std::string> environment = {kOne630, kVirtualTime,
                                                  "XDG_RUNTIME_DIR=", "HOME=" + home.Path().string()};

    const ProgramRun list = RunKpxupdate({"list"}, environment);
    ASSERT_EQ(list.exitStatus, 0) << list.err;
    EXPECT_EQ(list.out, "serial    state  port  label\nA1B2C3D4  ready  1-1   KPX-630 [A1B2C3D4]\n");

    const ProgramRun update = RunKpxupdate({"update", "--yes", "--modules", "UX"}, environment);
    ASSERT_EQ(update.exitStatus, 0) << update.err;
    EXPECT_EQ(LastLine(update.out), "SUCCESS");
    const std::string locks = home / ".local/state/kpxconfig/locks";
    EXPECT_TRUE(fs::exists(locks + "/device-A1B2C3D4.lock"));
    struct stat info {};
    ASSERT_EQ(stat(locks.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const ProgramRun doctor = RunKpxupdate({"doctor", "--json"}, environment);
    for (const auto& check : doctor.JsonLinesOfType("check")) {
        if (check["check"] != "lock-folder") continue;
        EXPECT_TRUE(check["ok"].get<bool>()) << check.dump();
        EXPECT_EQ(check["text"], locks);
    }
}

TEST(KpxupdateLockFolder, ALockFolderThatCannotBeUsedIsSaidInWordsByEveryCommand) {
    ScratchFolder runtime;
    const std::string folder = runtime / "kpx";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    const std::vector<std::string> environment = {kOne630, kVirtualTime, "XDG_RUNTIME_DIR=" + runtime.Path().string()};
    const std::string words =
        "No KPX device can be opened: the folder for device locks " + folder + " cannot be used (writable by others).";

    const std::vector<std::vector<std::string>> commands = {
        {"list"}, {"plan"}, {"update", "--yes"}, {"update", "--all", "--yes"}};
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[0] + (command.size() > 1 ? " " + command[1] : ""));
        const ProgramRun run = RunKpxupdate(command, environment);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_NE(run.err.find(words), std::string::npos) << run.err;
        EXPECT_EQ((run.out + run.err).find("in use"), std::string::npos) << run.out << run.err;
        EXPECT_EQ(run.out.find("Part "), std::string::npos) << "nothing was programmed";
    }

    const ProgramRun doctor = RunKpxupdate({"doctor"}, environment);
    EXPECT_EQ(doctor.exitStatus, 1);
    EXPECT_NE(doctor.out.find("may be written by others: no instrument can be opened."), std::string::npos)
        << doctor.out;
    EXPECT_EQ(doctor.out.find("in use"), std::string::npos) << doctor.out;
}

// The bench's lock folder is its group's: written by the group only with the
// sticky bit, so that no member removes a lock file another member's program
// holds; by everyone, never.
TEST(KpxupdateLockFolder, TheBenchsFolderMayBeItsGroupsOnlyWithTheStickyBit) {
    struct Case {
        mode_t mode;
        bool usable;
        const char* said;  // by doctor of a usable one
    };
    static constexpr char kShared[] = " (the bench's, shared by every account in its group)";
    // A private folder named by KPX_LOCK_DIR is no bench's to share.
    static constexpr char kPrivate[] = " (named for this bench, but private to its owner: only the owner's runs see its locks)";
    constexpr Case kCases[] = {{0700, true, kPrivate},
                               {01770, true, kShared},
                               {03770, true, kShared},
                               {0770, false, ""},
                               {01777, false, ""}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mode);
        ScratchFolder bench;
        const std::string folder = bench / "locks";
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
        const std::vector<std::string> environment = {kOne630, kVirtualTime, "KPX_LOCK_DIR=" + folder,
                                                      "KPX_STATE_DIR=" + (bench / "history")};
        const ProgramRun plan = RunKpxupdate({"plan"}, environment);
        EXPECT_EQ(plan.exitStatus, c.usable ? 0 : 1) << plan.err;
        if (!c.usable) {
            EXPECT_NE(plan.err.find(folder + " cannot be used (writable by others)"), std::string::npos) << plan.err;
        }
        const ProgramRun doctor = RunKpxupdate({"doctor"}, environment);
        EXPECT_EQ(doctor.out.find("FAIL  lock-folder") != std::string::npos, !c.usable) << doctor.out;
        if (c.usable) {
            EXPECT_NE(doctor.out.find(folder + c.said), std::string::npos) << doctor.out;
        }
    }
}
