/*
 * Tests the self-checks of a bench: access to the instrument's USB node, a usable lock folder, and
 * a readable configuration for the diagnostic log. Each test builds its surroundings in a
 * ScratchFolder, such as a small sysfs tree, a folder with chosen permissions or a TOML file, and
 * hands the paths to the check. What comes back is a DoctorCheck, whose ok flag is the verdict and
 * whose text has to name the trouble or the remedy.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cli/bench/doctor_checks.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// Makes the parent folders first, since an ofstream creates none. The stream is a temporary,
// closed by the end of the statement, so the text is in the file before a check reads it. An
// existing file is replaced, which lets a test rewrite one path for each case.
void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Lays out a device as sysfs does, one folder with one value per file, each ending in a newline.
// Bus and device numbers are plain decimals here but three digits wide under dev: 1 and 4 lead to
// 001/004.
void AddSysfsDevice(const fs::path& sysfs, const std::string& name, const std::string& vendor,
                    const std::string& product, int bus, int device) {
    Write(sysfs / name / "idVendor", vendor + "\n");
    Write(sysfs / name / "idProduct", product + "\n");
    Write(sysfs / name / "busnum", std::to_string(bus) + "\n");
    Write(sysfs / name / "devnum", std::to_string(device) + "\n");
}

}  // namespace

TEST(DoctorChecks, FindsTheInstrumentsNodesAndTellsWhichAreAccessible) {
    ScratchFolder root;
    const fs::path sysfs = root.Path() / "sys";
    const fs::path dev = root.Path() / "dev";
    AddSysfsDevice(sysfs, "1-1", "7e5d", "0300", 1, 4);
    AddSysfsDevice(sysfs, "1-2", "7e5d", "0301", 1, 5);  // another product of the vendor
    AddSysfsDevice(sysfs, "2-1", "1d6b", "0002", 2, 1);
    Write(dev / "001" / "004", "");

    std::vector<UsbNode> nodes = FindKpxUsbNodes(sysfs.string(), dev.string());
    // Vendor and product both have to match: 1-2 shares only the vendor and 2-1 neither, which
    // leaves one node of three. The assertion also guards the nodes[0] below.
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].devicePath, (dev / "001" / "004").string());
    EXPECT_TRUE(nodes[0].accessible);

    // The flag is cleared by hand, because file modes would not hold back a test run as root.
    nodes[0].accessible = false;
    const DoctorCheck withoutRule = CheckUsbAccess(nodes, false);
    EXPECT_FALSE(withoutRule.ok);
    EXPECT_NE(withoutRule.text.find(nodes[0].devicePath), std::string::npos);
    EXPECT_NE(withoutRule.text.find(kUdevRuleName), std::string::npos);
    // The second argument tells whether the udev rule is installed. udev applies rules when a
    // device is added, so a node still closed with the rule in place calls for replugging, not for
    // installing the rule again.
    const DoctorCheck withRule = CheckUsbAccess(nodes, true);
    EXPECT_FALSE(withRule.ok);
    EXPECT_NE(withRule.text.find("replug"), std::string::npos);

    // With no instrument attached there is no access problem to report.
    EXPECT_TRUE(CheckUsbAccess({}, false).ok);
}

TEST(DoctorChecks, LockFolderMustBeAPrivateFolderOrCreatable) {
    ScratchFolder root;
    const fs::path folder = root.Path() / "kpx";
    EXPECT_TRUE(CheckLockFolder(folder.string()).ok);  // created on first use

    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    EXPECT_TRUE(CheckLockFolder(folder.string()).ok);

    // chmod sets the mode as given, while the umask could have taken the write bits out of a mode
    // passed to mkdir. The command in the advice would turn 0777 into 0755.
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    const DoctorCheck shared = CheckLockFolder(folder.string());
    EXPECT_FALSE(shared.ok);
    EXPECT_NE(shared.text.find("chmod go-w"), std::string::npos);

    const fs::path file = root.Path() / "plain";
    Write(file, "");
    EXPECT_FALSE(CheckLockFolder(file.string()).ok);
    // Without a base as second argument, one missing level is accepted, as above, but not two.
    EXPECT_FALSE(CheckLockFolder((root.Path() / "missing" / "kpx").string()).ok);
}

TEST(DoctorChecks, LockFolderBelowAnExistingBaseIsCreatableAndNoPlaceForOneIsAProblem) {
    ScratchFolder root;
    const std::string below = "/.local/state/kpxconfig/locks";
    // The second argument is the base from which missing folders can be made. Four levels are
    // missing here, and the check passes because the base exists; below, the same path fails once
    // the base is gone too.
    const DoctorCheck creatable = CheckLockFolder(root.Path().string() + below, root.Path().string());
    EXPECT_TRUE(creatable.ok) << creatable.text;
    EXPECT_NE(creatable.text.find("created on first use"), std::string::npos);

    const fs::path gone = root.Path() / "gone";
    const DoctorCheck baseMissing = CheckLockFolder(gone.string() + below, gone.string());
    EXPECT_FALSE(baseMissing.ok);
    EXPECT_NE(baseMissing.text.find("no instrument can be opened"), std::string::npos) << baseMissing.text;

    const DoctorCheck none = CheckLockFolder("", "");
    EXPECT_FALSE(none.ok);
    EXPECT_NE(none.text.find("XDG_RUNTIME_DIR"), std::string::npos) << none.text;
}

TEST(DoctorChecks, LogConfigurationMissingIsOffButBrokenIsAProblem) {
    ScratchFolder root;
    const fs::path missing = root.Path() / "log.toml";
    EXPECT_TRUE(CheckLogConfig(missing.string(), false).ok);
    // The second argument tells whether the file was named explicitly. A missing file is fine if
    // it was not, and a problem if it was.
    EXPECT_FALSE(CheckLogConfig(missing.string(), true).ok);

    // The array is never closed, which is a TOML syntax error: a file that is there but cannot be
    // parsed is a problem even when nobody named it.
    Write(missing, "LogLevel = [\n");
    EXPECT_FALSE(CheckLogConfig(missing.string(), false).ok);

    Write(missing, "LogLevel = 1\nRemoteAddress = \"127.0.0.1\"\n");
    const DoctorCheck configured = CheckLogConfig(missing.string(), false);
    EXPECT_TRUE(configured.ok);
    // No RemotePort is given, so the default of 10009 appears.
    EXPECT_NE(configured.text.find("127.0.0.1:10009"), std::string::npos) << configured.text;
}

// The log takes a value it cannot use as absent and goes on; doctor says
// which value, and why, instead of "not set".
TEST(DoctorChecks, LogConfigurationValuesThatCannotBeUsedAreNamed) {
    ScratchFolder root;
    const fs::path path = root.Path() / "log.toml";
    const std::string complete = "RemoteAddress = \"127.0.0.1\"\n";
    // Ports 1 and 65535 are the ends of the usable range. A port of -1 is reported as 4294967295,
    // its value as an unsigned 32-bit number, and LogLevel 4294967296 is one more than such a
    // number can hold. Values are not converted between types: 1.0 and "3" are refused as a
    // LogLevel.
    const struct {
        std::string toml;
        bool ok;
        const char* says;
    } cases[] = {
        {"LogLevel = 1\n" + complete + "RemotePort = 65535\n", true, "log level 1 to 127.0.0.1:65535"},
        {"LogLevel = 1\n" + complete + "RemotePort = 1\n", true, "127.0.0.1:1"},
        {"LogLevel = 1\n" + complete + "RemotePort = 99999\n", false, "RemotePort 99999 is not a usable port"},
        {"LogLevel = 1\n" + complete + "RemotePort = 0\n", false, "RemotePort 0 is not a usable port"},
        {"LogLevel = 1\n" + complete + "RemotePort = -1\n", false, "RemotePort 4294967295 is not a usable port"},
        {"LogLevel = 1\n" + complete + "RemotePort = \"10010\"\n", false, "RemotePort is of another type"},
        {"LogLevel = \"3\"\n" + complete, false, "LogLevel is of another type"},
        {"LogLevel = 1.0\n" + complete, false, "LogLevel is of another type"},
        {"LogLevel = 4294967296\n" + complete, false, "LogLevel is out of range"},
        {"LogLevel = 1\nRemoteAddress = \"" + std::string(64, '1') + "\"\n", false, "RemoteAddress is too long"},
        {"LogLevel = 1\nRemoteAddress = 1\n", false, "RemoteAddress is of another type"},
        {"LogLevel = 1\n", true, "LogLevel or RemoteAddress not set"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.toml);
        Write(path, test.toml);
        const DoctorCheck check = CheckLogConfig(path.string(), true);
        EXPECT_EQ(check.ok, test.ok);
        EXPECT_NE(check.text.find(test.says), std::string::npos) << check.text;
        // The last case gives no address at all; there "not set" is the right text and ok stays
        // true, so this holds for refused values alone.
        if (!test.ok) {
            EXPECT_EQ(check.text.find("not set"), std::string::npos) << check.text;
        }
    }
}

TEST(DoctorChecks, LogConfigurationThatIsNoRegularFileSaysWhat) {
    ScratchFolder root;
    // Opening a FIFO to read normally blocks until a writer comes, and /dev/zero has no end, so a
    // check that simply read these paths would hang.
    const fs::path fifo = root.Path() / "fifo.toml";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path large = root.Path() / "large.toml";
    // Valid TOML of 100015 bytes, one setting and a long comment, so that its size is the only
    // reason to refuse it.
    Write(large, "LogLevel = 1\n#" + std::string(100000, 'x') + "\n");
    const struct {
        std::string path;
        const char* says;
    } cases[] = {
        {root.Path().string(), " is a directory; the diagnostic log stays off"},
        {fifo.string(), " is not a regular file; the diagnostic log stays off"},
        {"/dev/zero", " is not a regular file; the diagnostic log stays off"},
        {large.string(), " is larger than 65536 bytes; the diagnostic log stays off"},
    };
    for (const auto& test : cases) {
        // Not being named excuses a missing file, but not one of the wrong kind or size: the
        // verdict and text are the same both ways.
        for (const bool named : {true, false}) {
            const DoctorCheck check = CheckLogConfig(test.path, named);
            EXPECT_FALSE(check.ok) << test.path;
            EXPECT_EQ(check.text, test.path + test.says);
        }
    }
}
