// What another account of a shared bench can make a program that runs as
// root do through the folders they share: a planted link as the target of
// an export or a support bundle, leftovers of another account's run, a lock
// file nobody else can open, and an instrument whose name is a string of
// terminal commands. Run as root, with a second account where it can be
// made; skipped otherwise.

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/leftover_files.h"
#include "cli/program_run.h"
#include "devicelink/auto_lock.h"
#include "support/file_contents.h"
#include "support/scratch_folder.h"
#include "support/second_account.h"

namespace {

namespace fs = std::filesystem;

constexpr char kPrecious[] = "root's own file\n";

std::string Contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void MakeFolder(const fs::path& path, mode_t mode, uid_t owner = 0) {
    fs::create_directories(path);
    ::chown(path.c_str(), owner, static_cast<gid_t>(-1));
    ::chmod(path.c_str(), mode);
}

// A link owned by owner (lchown: a link's own owner is what counts).
void MakeLink(const fs::path& target, const fs::path& link, uid_t owner) {
    fs::create_symlink(target, link);
    ASSERT_EQ(::lchown(link.c_str(), owner, static_cast<gid_t>(-1)), 0);
}

// Names in folder that a write could have left behind.
std::vector<std::string> Temporaries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(kpx::leftover::kAtomicPrefix))
            names.push_back(entry.path().filename().string());
    return names;
}

class SharedFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        account_ = FindOrMakeSecondAccount();
        if (!account_) GTEST_SKIP() << "needs root and a second account";
        // A bench's shared folder: root's, world-writable, sticky, as /tmp.
        MakeFolder(scratch_.Path() / "elsewhere", 0755);
        std::ofstream(scratch_ / "elsewhere/precious") << kPrecious;
        ::chmod((scratch_ / "elsewhere/precious").c_str(), 0600);
    }

    uid_t Stranger() const { return account_->uid; }
    fs::path Precious() const { return scratch_.Path() / "elsewhere/precious"; }

    std::optional<SecondAccount> account_;
    ScratchFolder scratch_;
};

// The kernel's rule for sticky folders, applied by the program itself (many
// containers switch the kernel's off): a link is followed only when nobody
// but the caller or root made it or could change it.
TEST_F(SharedFoldersTest, AWriteFollowsOnlyALinkNobodyElseCouldHaveMadeOrChanged) {
    enum Owner { Caller, Other };
    struct Case {
        const char* what;
        mode_t folderMode;
        Owner folderOwner;
        Owner linkOwner;
        bool followed;
    };
    const Case cases[] = {
        {"another account's link in a sticky shared folder", 01777, Caller, Other, false},
        {"the caller's own link in a sticky shared folder", 01777, Caller, Caller, true},
        {"the caller's link in a group-writable folder without the sticky bit", 0775, Caller, Caller, false},
        {"the caller's link in a world-writable folder without the sticky bit", 0777, Caller, Caller, false},
        {"the caller's link in a private folder", 0700, Caller, Caller, true},
        {"another account's link in a private folder", 0755, Caller, Other, false},
        {"the caller's link in another account's folder", 0755, Other, Caller, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = scratch_.Path() / ("shared" + std::to_string(++index));
        MakeFolder(folder, c.folderMode, c.folderOwner == Caller ? 0 : Stranger());
        const fs::path named = folder / "kpx630.rbf";
        MakeLink(Precious(), named, c.linkOwner == Caller ? 0 : Stranger());

        std::string reason;
        EXPECT_EQ(CheckFileTarget(named.string(), reason), c.followed) << reason;
        const std::string bytes = "package";
        const bool written = WriteFileAtomically(
            named.string(), {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, reason);
        EXPECT_EQ(written, c.followed) << reason;
        if (!c.followed) {
            EXPECT_NE(reason.find("not followed"), std::string::npos) << reason;
        }
        EXPECT_EQ(Contents(Precious()), c.followed ? bytes : std::string(kPrecious));
        EXPECT_TRUE(fs::is_symlink(named)) << "the link itself stays as it was";
        EXPECT_TRUE(Temporaries(folder).empty());
        EXPECT_TRUE(Temporaries(Precious().parent_path()).empty());
        if (c.followed) {
            EXPECT_EQ(fs::status(Precious()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
                << "a private file stays private";
            std::ofstream(Precious()) << kPrecious;
        }
    }
}

// A link anywhere on the way counts as one at the end: a stranger's link to
// a folder reaches the same file.
TEST_F(SharedFoldersTest, AStrangersLinkToAFolderOnTheWayIsNotFollowedEither) {
    const fs::path shared = scratch_.Path() / "shared";
    MakeFolder(shared, 01777);
    MakeLink(Precious().parent_path(), shared / "out", Stranger());
    std::string reason;
    const std::string bytes = "package";
    EXPECT_FALSE(WriteFileAtomically((shared / "out/precious").string(),
                                     {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, reason));
    EXPECT_NE(reason.find("not followed"), std::string::npos) << reason;
    EXPECT_EQ(Contents(Precious()), kPrecious);
}

// The programs: export -o and doctor --bundle aimed at a stranger's link in
// a sticky folder refuse in one line and leave its target alone; at the
// caller's own link they write its target and keep the link.
TEST_F(SharedFoldersTest, ExportAndBundleRefuseAStrangersLinkAndFollowTheCallersOwn) {
    struct Case {
        const char* what;
        std::vector<std::string> args;  // the target is appended
        bool strangersLink;
    };
    const Case cases[] = {
        {"export, stranger's link", {"export", "KPX-630", "-o"}, true},
        {"export, own link", {"export", "KPX-630", "-o"}, false},
        {"bundle, stranger's link", {"doctor", "--bundle"}, true},
        {"bundle, own link", {"doctor", "--bundle"}, false},
    };
    const fs::path shared = scratch_.Path() / "shared";
    MakeFolder(shared, 01777);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path named = shared / "kpx630.out";
        fs::remove(named);
        MakeLink(Precious(), named, c.strangersLink ? Stranger() : 0);
        std::vector<std::string> args = c.args;
        args.push_back(named.string());
        const ProgramRun run = RunKpxupdate(args, {kOne630, kVirtualTime});
        if (c.strangersLink) {
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_NE(run.err.find("is a link another account made or could change; it is not followed"),
                      std::string::npos)
                << run.err;
            EXPECT_EQ(Contents(Precious()), kPrecious);
        } else {
            EXPECT_EQ(run.exitStatus, 0) << run.err;
            EXPECT_NE(Contents(Precious()), kPrecious);
            EXPECT_EQ(fs::read_symlink(named), Precious());
            std::ofstream(Precious()) << kPrecious;
        }
        EXPECT_TRUE(Temporaries(shared).empty());
        EXPECT_TRUE(Temporaries(Precious().parent_path()).empty());
    }
}

// Another account's files of our naming are its own, even of a process
// that has ended; ours of an ended process go; a name of another host or
// boot (a container sharing the folder) says nothing about a process here.
TEST_F(SharedFoldersTest, TheSweepKeepsAnotherAccountsLeftoversAndForeignMarks) {
    const pid_t ended = [] {
        const pid_t child = fork();
        if (child == 0) _exit(0);
        int status = 0;
        waitpid(child, &status, 0);
        return child;
    }();
    const fs::path shared = scratch_.Path() / "shared";
    MakeFolder(shared, 01777);
    struct Entry {
        std::string name;
        bool folder;
        bool strangers;
        bool swept;
    };
    const std::string foreignMark = "0123456789abcdef";
    ASSERT_NE(HostBootMark(), foreignMark);
    const Entry entries[] = {
        {AtomicLeftoverName(ended, 0), false, false, true},
        {BundleLeftoverName(ended, 0), true, false, true},
        {AtomicLeftoverName(ended, 1), false, true, false},
        {BundleLeftoverName(ended, 1), true, true, false},
        {".kpx-export-" + foreignMark + "-" + std::to_string(ended) + "-0.tmp", false, false, false},
        {"kpx-bundle-" + foreignMark + "-" + std::to_string(ended) + "-000000", true, false, false},
        {".kpx-export-" + std::to_string(ended) + "-0.tmp", false, false, false},  // the old naming, no mark
    };
    for (const Entry& entry : entries) {
        const fs::path path = shared / entry.name;
        if (entry.folder)
            fs::create_directory(path);
        else
            std::ofstream(path) << "x";
        ::chown(path.c_str(), entry.strangers ? Stranger() : 0, static_cast<gid_t>(-1));
    }
    SweepStaleLeftovers(shared.string());
    for (const Entry& entry : entries) EXPECT_EQ(fs::exists(shared / entry.name), !entry.swept) << entry.name;
}

// Runs kpxupdate as the second account; environment as RunKpxupdate's.
ProgramRun RunAs(const SecondAccount& account, const std::vector<std::string>& args,
                 const std::vector<std::string>& environment) {
    const fs::path out = fs::temp_directory_path() / ("kpx-runas-" + std::to_string(getpid()) + ".out");
    const fs::path err = fs::temp_directory_path() / ("kpx-runas-" + std::to_string(getpid()) + ".err");
    const pid_t child = fork();
    if (child == 0) {
        const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(outFd, STDOUT_FILENO);
        ::dup2(errFd, STDERR_FILENO);
        if (::setgroups(0, nullptr) != 0 || ::setgid(account.gid) != 0 || ::setuid(account.uid) != 0) _exit(126);
        std::vector<std::string> strings = environment;
        strings.push_back("PATH=/usr/bin:/bin");
        std::vector<char*> envp;
        for (std::string& s : strings) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::vector<std::string> argStrings{KPXUPDATE_PROGRAM};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& s : argStrings) argv.push_back(s.data());
        argv.push_back(nullptr);
        ::execve(KPXUPDATE_PROGRAM, argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ProgramRun run;
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = Contents(out);
    run.err = Contents(err);
    fs::remove(out);
    fs::remove(err);
    return run;
}

// A lock file that cannot be opened is no instrument "in use": what stands
// in the way is said, with the file's owner and mode, so that the bench
// knows whom to ask. A FIFO in its place holds nobody up.
TEST_F(SharedFoldersTest, AnUnopenableLockFileNamesItsOwnerAndMode) {
    enum Planted { UnreadableFile, Fifo, StrangersLink };
    struct Case {
        const char* what;
        Planted planted;
        bool asStranger;
        const char* said;  // after "its lock file PATH cannot be opened ("
    };
    const Case cases[] = {
        {"a mode-000 file of root's, opened by a member", UnreadableFile, true, "Permission denied; owner root, mode 0000)"},
        {"a FIFO, opened by root", Fifo, false, "not a regular file; owner kpxstranger, mode 0666)"},
        {"a member's link, opened by root", StrangersLink, false,
         "Too many levels of symbolic links; owner kpxstranger, mode 0777, a link)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Beside the scratch folder, which is private to root: the second
        // account must reach the lock folder.
        const fs::path locks = fs::temp_directory_path() / ("kpx-locks-" + std::to_string(getpid()));
        MakeFolder(locks, 0755);
        const fs::path lockFile = locks / LockFileName("A1B2C3D4");
        if (c.planted == UnreadableFile) {
            std::ofstream(lockFile) << "";
            ::chmod(lockFile.c_str(), 0);
        } else if (c.planted == Fifo) {
            ASSERT_EQ(::mkfifo(lockFile.c_str(), 0666), 0);
            ::chown(lockFile.c_str(), Stranger(), static_cast<gid_t>(-1));
            ::chmod(lockFile.c_str(), 0666);
        } else {
            MakeLink(Precious(), lockFile, Stranger());
        }
        const std::vector<std::string> environment{kOne630, kVirtualTime, "KPX_LOCK_DIR=" + locks.string(),
                                                   "KPX_STATE_DIR=" + locks.string()};
        const std::vector<std::string> args{"plan", "--device", "A1B2C3D4"};
        const ProgramRun run = c.asStranger ? RunAs(*account_, args, environment) : RunKpxupdate(args, environment);
        fs::remove_all(locks);
        ASSERT_NE(run.exitStatus, 126) << "could not become the second account";
        EXPECT_EQ(run.exitStatus, 1) << run.out << run.err;
        EXPECT_NE(run.err.find("its lock file " + lockFile.string() + " cannot be opened (" + c.said), std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.find("another program holds it"), std::string::npos) << run.err;
        EXPECT_EQ(Contents(Precious()), kPrecious);
    }
}

}  // namespace

// A bench folder named by a relative path would be another folder in each
// working folder: the bench's programs would part ways without a word.
TEST(BenchFolderVariables, ARelativeLockOrStateFolderIsAUsageError) {
    struct Case {
        const char* variable;
        int exitStatus;
    };
    const Case cases[] = {
        {"KPX_LOCK_DIR=locks", 2},
        {"KPX_STATE_DIR=./state", 2},
        {"KPX_LOCK_DIR=../run/kpx", 2},
        {"KPX_LOCK_DIR=", 0},  // set and empty: as if not set
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable);
        const ProgramRun run = RunKpxupdate({"list"}, {kOne630, kVirtualTime, c.variable});
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
        if (c.exitStatus == 2) {
            const std::string name = std::string(c.variable).substr(0, std::string(c.variable).find('='));
            EXPECT_NE(run.err.find(name + " must name a folder by its absolute path"), std::string::npos) << run.err;
        }
    }
}

// An instrument's product string is whatever the instrument says: escape
// sequences that would set the window title and clear the screen, a C1 CSI,
// and a right-to-left override that would reverse the rest of the row.
// list, plan and the progress of an update show it escaped.
TEST(OutsideText, ADevicesNameReachesTheTerminalAsText) {
    ScratchFolder scratch;
    const std::string profile = scratch / "hostile.toml";
    std::ofstream(profile) << "[[instrument]]\n"
                              "model = \"KPX-630\\u001B]0;owned\\u0007\\u001B[2J\\u009B31m\\u202Eevil\"\n"
                              "serial = \"A1B2C3D4\"\n";
    const std::vector<std::string> environment{"KPX_SIMULATOR=" + profile, kVirtualTime,
                                               "KPX_STATE_DIR=" + scratch.Path().string()};
    const std::vector<std::vector<std::string>> commands{
        {"list"}, {"plan", "--device", "A1B2C3D4"}, {"update", "--device", "A1B2C3D4", "--yes", "--modules", "PX"}};
    for (const std::vector<std::string>& args : commands) {
        SCOPED_TRACE(args[0]);
        const ProgramRun run = RunKpxupdate(args, environment);
        const std::string shown = run.out + run.err;
        for (const char* raw : {"\x1B", "\x07", "\xC2\x9B", "\xE2\x80\xAE"})
            EXPECT_EQ(shown.find(raw), std::string::npos) << "raw control in:\n" << shown;
        EXPECT_NE(shown.find("KPX-630\\x1B]0;owned\\x07\\x1B[2J\\u009B31m\\u202Eevil [A1B2C3D4]"), std::string::npos)
            << shown;
    }
}
