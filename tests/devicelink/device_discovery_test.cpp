/*
 * Checks how a list of USB paths becomes device entries with a name and an id. A scripted bus,
 * installed for the process while a test runs, supplies the paths and the answers to name requests
 * and counts those requests. EnumerateDevices picks the matching paths, cuts the id out of them,
 * tries the lock of that id and asks for the name while holding it. A device whose lock cannot be
 * had is still listed, as in use and without a name request. Results are mostly compared as
 * labels, which covers name and id together.
 */
#include "devicelink/device_discovery.h"

#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "devicelink/auto_lock.h"
#include "devicelink/device_label.h"
#include "devicelink_fixture.h"
#include "lock_holder.h"
#include "scripted_usb.h"

using namespace kpx;

class DiscoveryTest : public DeviceLinkTest {
protected:
    DiscoveryTest() { SetProcessUsbBus(&bus); }
    // The destructor body runs before the member bus is destroyed, so clearing the pointer here
    // keeps the process from holding a bus that no longer exists.
    ~DiscoveryTest() override { SetProcessUsbBus(nullptr); }

    // The serial follows directly after the matched vendor and product part and one '#'. What
    // comes after it matters as well: a short serial lets the id run on into the "#{" behind it.
    static std::string Path(const std::string& serial) {
        return "\\\\?\\usb#vid_7e5d&pid_0300#" + serial + "#{8d3f2a61-4c7e-4b19-9a05-e26b7c1d4f90}";
    }
    static std::vector<std::string> Labels(const std::vector<DeviceEntry>& entries) {
        std::vector<std::string> labels;
        for (const DeviceEntry& entry : entries) labels.push_back(MakeDeviceLabel(entry.name, entry.id));
        return labels;
    }

    ScriptedBus bus;
};

TEST_F(DiscoveryTest, MatchingPathsAreListedWithUpperCasedIdAndTheDriversName) {
    // Each row holds a path, whether its name request succeeds, and the name it then returns.
    bus.paths = {
        {Path("a1b2c3d4"), true, "KPX-630"},
        {"\\\\?\\usb#vid_1234&pid_0001#ffffffff#{x}", true, "Other"},
        {"\\\\?\\usb#VID_7E5D&PID_0300#abcdef12#{x}", true, "KPX-655"},  // the match is case-sensitive
        {Path("s1m2x3y4z"), true, "KPX-738"},
    };
    const auto entries = EnumerateDevices(usb::kKpxInterfaceGuid);
    // The order of the bus is kept. The nine characters s1m2x3y4z are cut to eight and
    // upper-cased, giving S1M2X3Y4.
    EXPECT_THAT(Labels(entries), ::testing::ElementsAre("KPX-630 [A1B2C3D4]", "KPX-738 [S1M2X3Y4]"));
}

TEST_F(DiscoveryTest, FailedNameRequestLeavesTheNameEmpty) {
    bus.paths = {{Path("a1b2c3d4"), false, ""}};
    const auto entries = EnumerateDevices(usb::kKpxInterfaceGuid);
    ASSERT_EQ(entries.size(), 1u);
    // The device stays in the list; its empty name leaves the label starting with the space that
    // separates name and id.
    EXPECT_EQ(MakeDeviceLabel(entries[0].name, entries[0].id), " [A1B2C3D4]");
}

TEST_F(DiscoveryTest, DeviceHeldByAnotherProcessIsListedInUse) {
    bus.paths = {{Path("a1b2c3d4"), true, "KPX-630"}, {Path("b1b2c3d4"), true, "KPX-655"}};
    // The lock is held under the upper-cased id while the path carries a1b2c3d4, so this also
    // shows that enumeration locks by the converted id.
    LockHolderProcess holder("A1B2C3D4");
    ASSERT_TRUE(holder.Holding());
    const auto entries = EnumerateDevices(usb::kKpxInterfaceGuid);
    EXPECT_THAT(Labels(entries), ::testing::ElementsAre("< in use > [A1B2C3D4]", "KPX-655 [B1B2C3D4]"));
    // The held device is not asked for its name.
    EXPECT_EQ(bus.nameRequests, 1);
}

TEST_F(DiscoveryTest, InUseTestHoldsTheLockAcrossTheNameRequestAndThenLetsGo) {
    bus.paths = {{Path("a1b2c3d4"), true, "KPX-630"}, {Path("b1b2c3d4"), true, "KPX-655"}};
    // Another program trying the lock while a name is asked for.
    std::vector<bool> othersCouldLock;
    bus.onNameRequest = [&](const std::string& path) {
        // Runs inside EnumerateDevices, in the middle of a name request. A second lock object is
        // refused even within one process, so false means that the enumeration holds the lock at
        // this moment.
        othersCouldLock.push_back(CAutoLock(path == Path("a1b2c3d4") ? "A1B2C3D4" : "B1B2C3D4").Held());
    };
    EnumerateDevices(usb::kKpxInterfaceGuid);
    EXPECT_THAT(othersCouldLock, ::testing::ElementsAre(false, false));
    // Both locks are free again once the call has returned; a listing reserves nothing.
    EXPECT_TRUE(CAutoLock("A1B2C3D4").Held());
    EXPECT_TRUE(CAutoLock("B1B2C3D4").Held());
}

// The safe outcome of a lock folder that cannot be used (every instrument in
// use), with one error line that says which folder and why.
TEST_F(DiscoveryTest, UnusableLockFolderMarksEveryDeviceInUseAndSaysWhyOnce) {
    struct Case {
        const char* name;
        // Prepares the unusable folder and returns the path expected in the log line. An empty
        // string means the case cannot be set up here and is skipped.
        std::function<std::string(const std::string& runtime)> spoil;  // returns the folder
        const char* reason;
    };
    const Case cases[] = {
        {"runtime folder missing",
         [](const std::string& runtime) {
             // The runtime folder named here is not created, so making kpx inside it fails for
             // want of a parent.
             setenv("XDG_RUNTIME_DIR", (runtime + "/missing").c_str(), 1);
             return runtime + "/missing/kpx";
         },
         "No such file or directory"},
        {"writable by others",
         [](const std::string& runtime) {
             const std::string folder = runtime + "/kpx";
             mkdir(folder.c_str(), 0700);
             // mkdir applies the umask, chmod does not, so this step makes the folder writable by
             // others under any umask.
             chmod(folder.c_str(), 0777);
             return folder;
         },
         "writable by others"},
        {"owned by another user",
         [](const std::string& runtime) {
             const std::string folder = runtime + "/kpx";
             mkdir(folder.c_str(), 0700);
             // Only root can hand a folder to someone else; otherwise the
             // folder stays ours and the case is left out below.
             if (chown(folder.c_str(), 65534, 65534) != 0) return std::string();
             return folder;
         },
         "owned by another user"},
    };
    bus.paths = {{Path("a1b2c3d4"), true, "KPX-630"}, {Path("b1b2c3d4"), true, "KPX-655"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the previous case: its folder would otherwise meet the mkdir of the next one, and
        // the first case leaves XDG_RUNTIME_DIR pointing elsewhere.
        std::filesystem::remove_all(runtimeDir + "/kpx");
        setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
        const std::string folder = c.spoil(runtimeDir);
        if (folder.empty()) continue;
        // Log and counter are reset after the preparation, so what is checked below comes from
        // this one enumeration.
        log.Clear();
        bus.nameRequests = 0;
        const auto entries = EnumerateDevices(usb::kKpxInterfaceGuid);
        EXPECT_THAT(Labels(entries), ::testing::ElementsAre("< in use > [A1B2C3D4]", "< in use > [B1B2C3D4]"));
        EXPECT_EQ(bus.nameRequests, 0);
        // Two devices are refused but one line is expected: the folder is reported once per
        // listing, not once per device. The leading 2 is the level of the line.
        EXPECT_THAT(LevelTexts(log),
                    ::testing::ElementsAre("2 Lock folder " + folder + " cannot be used: " + c.reason));
    }
    // A usable folder again: nothing to say.
    std::filesystem::remove_all(runtimeDir + "/kpx");
    setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
    log.Clear();
    EXPECT_THAT(Labels(EnumerateDevices(usb::kKpxInterfaceGuid)),
                ::testing::ElementsAre("KPX-630 [A1B2C3D4]", "KPX-655 [B1B2C3D4]"));
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(DiscoveryTest, NoListGivesNoDevices) {
    bus.paths = {{Path("a1b2c3d4"), true, "KPX-630"}};
    // The path stays scripted, so the empty result comes from the missing list and not from a lack
    // of devices.
    bus.listAvailable = false;
    EXPECT_TRUE(EnumerateDevices(usb::kKpxInterfaceGuid).empty());
}

TEST_F(DiscoveryTest, HostileNamesAndIdsStayBoundedAndInsideTheLockFolder) {
    const std::string longName(200, 'N');
    bus.paths = {{Path("../%s\n"), true, longName}, {"x vid_7e5d&pid_0300", true, "short path"}};
    const auto entries = EnumerateDevices(usb::kKpxInterfaceGuid);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(std::string(entries[0].name), std::string(64, 'N'));
    // The eight characters after the separator are '.', '.', '/', '%', 's', the newline, '#' and
    // '{'. The id is cut by length and not at the next '#', and upper-casing turns %s into %S.
    EXPECT_EQ(std::string(entries[0].id), "../%S\n#{");
    // This path ends with the match, so nothing is left for an id, yet the device is still listed.
    EXPECT_EQ(std::string(entries[1].id), "");
    std::vector<std::string> top;
    for (const auto& entry : std::filesystem::directory_iterator(runtimeDir)) top.push_back(entry.path().filename());
    // Both ids went through locking, one of them with ../ in it, and still nothing appeared beside
    // the lock folder.
    EXPECT_EQ(top, std::vector<std::string>{"kpx"});
}

// One character after the match is skipped as separator, then up to eight are taken: a1b2c3d4e5
// gives A1B2C3D4, and ab gives AB. A path that ends at the match counts as found with an empty id,
// unlike one that does not match.
TEST(DeviceIdFromPath, EightCharactersAfterTheMatchAndItsSeparator) {
    struct Case {
        const char* path;
        bool found;
        const char* id;
    };
    const Case cases[] = {
        {"usb#vid_7e5d&pid_0300#a1b2c3d4e5#{g}", true, "A1B2C3D4"},
        {"usb#vid_7e5d&pid_0300#ab", true, "AB"},
        {"usb#vid_7e5d&pid_0300", true, ""},
        {"usb#vid_7e5d&pid_030#a1b2c3d4", false, ""},
    };
    for (const Case& c : cases) {
        std::string id = "unchanged";
        EXPECT_EQ(DeviceIdFromPath(c.path, id), c.found) << c.path;
        // When nothing is found, the test leaves open what the id holds afterwards.
        if (c.found) {
            EXPECT_EQ(id, c.id) << c.path;
        }
    }
}
