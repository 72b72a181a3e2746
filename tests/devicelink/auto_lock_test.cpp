/*
 * Checks the lock that reserves a device for one holder: the file name made from its id, the
 * folder it lies in, who gets it and how it is lost. The tests create CAutoLock objects, alone or
 * against another process, and ask Held; destroying the object releases the lock. The folder
 * follows from XDG_RUNTIME_DIR or HOME at the time of the call, so tests steer it by changing
 * those variables or by preparing the folder first. StillMarks and LockHolderText are then asked
 * about a lock that has lost its file or has been named.
 */
#include "devicelink/auto_lock.h"

#include <sys/stat.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "devicelink_fixture.h"
#include "lock_holder.h"

using AutoLockTest = DeviceLinkTest;

// Escaping goes byte by byte, so a UTF-8 letter made of C3 and A9 becomes two escapes. The empty
// id still yields a file name.
TEST(LockFileName, EverythingOutsideTheSafeSetIsEscaped) {
    struct Case {
        const char* id;
        const char* file;
    };
    const Case cases[] = {
        {"A1B2C3D4", "device-A1B2C3D4.lock"},
        {"ab_-09", "device-ab_-09.lock"},
        {"", "device-.lock"},
        {"..", "device-%2E%2E.lock"},
        {"../../etc/x", "device-%2E%2E%2F%2E%2E%2Fetc%2Fx.lock"},
        {"A\nB\x01", "device-A%0AB%01.lock"},
        {"%41", "device-%2541.lock"},  // the escape character itself, so names stay distinct
        {"\xC3\xA9 ", "device-%C3%A9%20.lock"},
    };
    for (const Case& c : cases) EXPECT_EQ(LockFileName(c.id), c.file) << c.id;
}

TEST_F(AutoLockTest, OneHolderAtATimeAndReleasedWithTheObject) {
    {
        CAutoLock first("A1B2C3D4");
        EXPECT_TRUE(first.Held());
        // Refused although the same process holds the lock: it belongs to the object, not to the
        // process.
        CAutoLock second("A1B2C3D4");
        EXPECT_FALSE(second.Held());
        CAutoLock other("B1B2C3D4");
        EXPECT_TRUE(other.Held());
    }
    // Leaving the block destroyed the first holder, and that alone freed the id.
    CAutoLock again("A1B2C3D4");
    EXPECT_TRUE(again.Held());
}

TEST_F(AutoLockTest, LockHeldByAnotherProcessIsNotTakenUntilItGoes) {
    LockHolderProcess holder("A1B2C3D4");
    ASSERT_TRUE(holder.Holding());
    // The temporary is gone at the end of the statement, so such a probe does not keep the lock
    // from anyone later.
    EXPECT_FALSE(CAutoLock("A1B2C3D4").Held());
    holder.Release();
    EXPECT_TRUE(CAutoLock("A1B2C3D4").Held());
}

TEST_F(AutoLockTest, FolderIsPrivateAndHostileIdsStayInside) {
    EXPECT_EQ(LockFolderPath(), runtimeDir + "/kpx");
    CAutoLock hostile("../../escape");
    EXPECT_TRUE(hostile.Held());
    struct stat info {};
    ASSERT_EQ(stat(LockFolderPath().c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: access for the owner and
    // nobody else.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    std::vector<std::string> top;
    for (const auto& entry : std::filesystem::directory_iterator(runtimeDir)) top.push_back(entry.path().filename());
    // Used unescaped, the ../ parts of the id would have led out of kpx; a single entry here shows
    // that nothing was created beside it.
    EXPECT_EQ(top, std::vector<std::string>{"kpx"});
    EXPECT_TRUE(std::filesystem::exists(LockFolderPath() + "/device-%2E%2E%2F%2E%2E%2Fescape.lock"));
}

TEST_F(AutoLockTest, FolderOthersCanWriteIsRefused) {
    std::filesystem::create_directory(runtimeDir + "/kpx");
    // The permissions are set in a separate step because the umask may remove write bits when a
    // folder is created.
    chmod((runtimeDir + "/kpx").c_str(), 0777);
    EXPECT_FALSE(CAutoLock("A1B2C3D4").Held());
}

TEST_F(AutoLockTest, SymlinkInPlaceOfTheFolderIsRefused) {
    std::filesystem::create_directory(runtimeDir + "/elsewhere");
    // The link leads to an existing folder of the same user, so it is the link itself that causes
    // the refusal.
    std::filesystem::create_directory_symlink(runtimeDir + "/elsewhere", runtimeDir + "/kpx");
    EXPECT_FALSE(CAutoLock("A1B2C3D4").Held());
}

// Without a runtime folder the locks live in the home folder, where no other
// user can make the folder first. The place follows from the environment
// alone, so every process of the user finds the same one.
TEST_F(AutoLockTest, WithoutARuntimeFolderTheLocksLiveInAPrivateFolderOfTheHome) {
    const char* savedHome = std::getenv("HOME");
    const std::string home = runtimeDir + "/home";
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    setenv("HOME", home.c_str(), 1);
    const std::string folder = home + "/.local/state/kpxconfig/locks";
    // Unset, empty and relative values all count as having no runtime folder. The cast gives the
    // list one element type, without which nullptr and the strings would not deduce.
    for (const char* runtime : {static_cast<const char*>(nullptr), "", "relative/path"}) {
        if (runtime)
            setenv("XDG_RUNTIME_DIR", runtime, 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(LockFolderPath(), folder);
    }
    {
        // The loop's last value, relative/path, is still set here, so this lock is really taken in
        // the home folder.
        CAutoLock mine("A1B2C3D4");
        EXPECT_TRUE(mine.Held());
        EXPECT_FALSE(CAutoLock("A1B2C3D4").Held());
        LockHolderProcess other("A1B2C3D4");
        EXPECT_FALSE(other.Holding()) << "another process of the user finds the same folder";
    }
    // The home folder itself was made with 0755 and was empty, so these four levels were created
    // by taking the lock, each of them private.
    for (const std::string made :
         {"/.local", "/.local/state", "/.local/state/kpxconfig", "/.local/state/kpxconfig/locks"}) {
        struct stat info {};
        ASSERT_EQ(stat((home + made).c_str(), &info), 0) << made;
        EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
    }
    // A home given as a relative path is not taken: the account's own.
    setenv("HOME", "relative", 1);
    const std::string fromAccount = LockFolderPath();
    // The account's home differs between machines, so just the start and the end of the path are
    // compared.
    EXPECT_TRUE(fromAccount.starts_with("/") && fromAccount.ends_with("/.local/state/kpxconfig/locks")) << fromAccount;
    if (savedHome)
        setenv("HOME", savedHome, 1);
    else
        unsetenv("HOME");
}

TEST_F(AutoLockTest, ALockWhoseFolderWasRemovedNoLongerMarksTheDevice) {
    CAutoLock mine("A1B2C3D4");
    ASSERT_TRUE(mine.Held());
    EXPECT_TRUE(mine.StillMarks());
    // A runtime folder cleaned when its session ends takes the lock file along.
    std::filesystem::remove_all(LockFolderPath());
    // Held speaks of the object's own lock, which outlives the removed file; StillMarks asks
    // whether that lock still counts for others looking at the path.
    EXPECT_TRUE(mine.Held());
    EXPECT_FALSE(mine.StillMarks());
    CAutoLock other("A1B2C3D4");
    EXPECT_TRUE(other.Held()) << "the device looks free to everyone else";
    EXPECT_TRUE(other.StillMarks());
    CAutoLock refused("A1B2C3D4");
    // An object that was refused the lock does not mark the device, even though a valid lock file
    // exists.
    EXPECT_FALSE(refused.StillMarks());
}

TEST_F(AutoLockTest, TheHolderIsNamedByItsHolderNeverByALook) {
    EXPECT_EQ(LockHolderText("A1B2C3D4"), "");
    // The text is compared up to the account, whose name depends on who runs the tests.
    const std::string named = "devicelink_test (process " + std::to_string(getpid()) + ", account ";
    {
        CAutoLock mine("A1B2C3D4");
        ASSERT_TRUE(mine.Held());
        EXPECT_EQ(LockHolderText("A1B2C3D4"), "") << "taken but not yet named";
        // Naming is a separate step after taking the lock; until then the holder text stays empty.
        mine.NameHolder();
        EXPECT_TRUE(LockHolderText("A1B2C3D4").starts_with(named)) << LockHolderText("A1B2C3D4");
        // A look whether it is free, refused, changes nothing.
        EXPECT_FALSE(CAutoLock("A1B2C3D4").Held());
        EXPECT_TRUE(LockHolderText("A1B2C3D4").starts_with(named)) << LockHolderText("A1B2C3D4");
    }
}
