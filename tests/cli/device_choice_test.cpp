/*
 * Checks how an instrument is chosen from a scanned list: the marks its rows carry, which row is
 * picked with or without a name, and what is said when none can be taken. Each test describes its
 * instruments as short Listed entries, and Rows turns them into the ListedDevice rows that
 * PickDevice searches. The DevicePick that comes back is read by its found flag: the device if it
 * is true, the exit status and message if it is false.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/choice/device_choice.h"
#include "cli/terminal/exit_status.h"
#include "pages/device_list_page_logic.h"

namespace {

// One instrument in short form. The state defaults to Ready, so an entry with just a model and a
// serial is a usable one.
struct Listed {
    const char* model;  // ignored for a held one: the driver names it "< in use >"
    const char* serial;
    ListState state = ListState::Ready;
};

// Rows as the scan makes them.
std::vector<ListedDevice> Rows(std::vector<Listed> listed) {
    std::vector<ListedDevice> rows;
    for (const Listed& l : listed) {
        ListedDevice row;
        const bool held = l.state == ListState::InUse;
        row.instrument = {.serial = l.serial, .model = held ? "" : l.model, .inUse = held};
        // The label is made from the instrument, so serial, model and inUse have to be filled in
        // first: KPX-736 with C3D4E5F6 gives "KPX-736 [C3D4E5F6]".
        row.label = row.instrument.Label();
        row.state = l.state;
        rows.push_back(row);
    }
    return rows;
}

}  // namespace

TEST(DeviceChoice, EntriesKeepThePagesMarks) {
    const std::vector<ListedDevice> devices =
        Rows({{"KPX-630", "A1B2C3D4"}, {"", "B2C3D4E5", ListState::InUse}, {"KPX-736", "C3D4E5F6", ListState::Unusable}});
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].state, ListState::Ready);
    EXPECT_EQ(devices[0].instrument.serial, "A1B2C3D4");
    EXPECT_EQ(devices[1].state, ListState::InUse);
    EXPECT_EQ(devices[1].instrument.serial, "B2C3D4E5");
    EXPECT_EQ(devices[2].state, ListState::Unusable);
    EXPECT_EQ(devices[2].label, "KPX-736 [C3D4E5F6]");
    // An unusable row gets "--- " before its label; a held row has no such prefix.
    EXPECT_EQ(ListText(devices[2]), "--- KPX-736 [C3D4E5F6]");
    EXPECT_EQ(ListText(devices[1]), "< in use > [B2C3D4E5]");
}

TEST(DeviceChoice, ByLabelOrSerialOrTheOneUsable) {
    const std::vector<ListedDevice> devices =
        Rows({{"KPX-630", "A1B2C3D4"}, {"KPX-655", "SIM00002"}, {"", "B2C3D4E5", ListState::InUse}});
    struct Case {
        const char* wanted;
        bool found;
        // Compared when found is true, and exitStatus when it is false; the other value in a row
        // is filler.
        const char* label;
        int exitStatus;
    };
    // A whole label matches, and so does a serial in another letter case. A model alone does not,
    // even with a single KPX-630 listed, and ends in the failure status; naming nothing while two
    // are usable is a usage error instead.
    const Case kCases[] = {
        {"KPX-655 [SIM00002]", true, "KPX-655 [SIM00002]", 0},
        {"a1b2c3d4", true, "KPX-630 [A1B2C3D4]", 0},
        // Named in-use instruments are found; opening them is refused later
        // with the page's own message.
        {"B2C3D4E5", true, "< in use > [B2C3D4E5]", 0},
        {"KPX-630", false, "", kExitFailure},
        {"FFFFFFFF", false, "", kExitFailure},
        {nullptr, false, "", kExitUsage},  // two usable, none named
    };
    for (const Case& c : kCases) {
        const std::string wanted = c.wanted ? c.wanted : "";
        // A null pointer tells PickDevice that no instrument was named; wanted then serves only
        // the failure text.
        const DevicePick pick = PickDevice(devices, c.wanted ? &wanted : nullptr);
        EXPECT_EQ(pick.found, c.found) << wanted;
        if (c.found) {
            EXPECT_EQ(pick.device.label, c.label) << wanted;
        } else {
            EXPECT_EQ(pick.exitStatus, c.exitStatus) << wanted;
            EXPECT_FALSE(pick.message.empty());
        }
    }
    const DevicePick ambiguous = PickDevice(devices, nullptr);
    EXPECT_NE(ambiguous.message.find("KPX-630 [A1B2C3D4]"), std::string::npos);
    EXPECT_NE(ambiguous.message.find("KPX-655 [SIM00002]"), std::string::npos);
    EXPECT_EQ(ambiguous.message.find("B2C3D4E5"), std::string::npos) << "only usable ones are offered";
}

// Held and unusable rows do not count as candidates, wherever they stand: the usable one is last
// of three here and is still picked without a name. A held one alone gives no pick.
TEST(DeviceChoice, TheOneUsableAmongHeldAndMarkedOnesIsTaken) {
    const std::vector<ListedDevice> devices =
        Rows({{"", "B2C3D4E5", ListState::InUse}, {"KPX-736", "C3D4E5F6", ListState::Unusable}, {"KPX-630", "A1B2C3D4"}});
    const DevicePick pick = PickDevice(devices, nullptr);
    ASSERT_TRUE(pick.found);
    EXPECT_EQ(pick.device.label, "KPX-630 [A1B2C3D4]");

    const DevicePick none = PickDevice(Rows({{"", "B2C3D4E5", ListState::InUse}}), nullptr);
    EXPECT_FALSE(none.found);
    EXPECT_EQ(none.exitStatus, kExitFailure);
    EXPECT_NE(none.message.find("in-use"), std::string::npos);
}

// Nothing ready: each instrument is named with why it cannot be updated
// here, never "No KPX devices found." beside a listed one.
TEST(DeviceChoice, AnInstrumentThatCannotBeUpdatedHereIsNamedWithItsReason) {
    struct Case {
        Listed listed;
        UnusableWhy why;
        const char* reason;
    };
    const Case kCases[] = {
        {{"KPX-630", "A1B2C3D4", ListState::Unusable}, UnusableWhy::PackageFileForOlderModel,
         "--package names a package file, which is for series-7 and series-8 instruments only; update it without "
         "--package"},
        {{"KPX-736", "C3D4E5F6", ListState::Unusable}, UnusableWhy::NoHeaderFile,
         "its header file a10_hdtrx_hdr.rbf is not beside the program"},
        {{"KPX-799", "C3D4E5F7", ListState::Unusable}, UnusableWhy::NoHeaderFile,
         "no header file is known for this model"},
        {{"", "B2C3D4E5", ListState::InUse}, UnusableWhy::None, "another program holds it"},
        // A serial that holds a model name is no part of the model.
        {{"KPX-630", "AKPX-7AB", ListState::Unusable}, UnusableWhy::NoHeaderFile,
         "no header file is known for this model"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.listed.serial);
        std::vector<ListedDevice> devices = Rows({c.listed});
        // Rows does not set why, so the case's reason is put in before any text is made from the
        // row.
        devices[0].why = c.why;
        EXPECT_EQ(NotReadyReason(devices[0]), c.reason);
        EXPECT_EQ(NotReadyMessage(devices[0]), devices[0].label + " cannot be updated here: " + c.reason);

        const DevicePick pick = PickDevice(devices, nullptr);
        ASSERT_FALSE(pick.found);
        EXPECT_EQ(pick.exitStatus, kExitFailure);
        // The whole message is compared, so the two-space indent and the state's name before the
        // reason are part of what must stay.
        EXPECT_EQ(pick.message, "No attached instrument can be updated here:\n  " + devices[0].label + "  (" +
                                    ListStateName(devices[0].state) + ": " + c.reason + ")");
    }
    EXPECT_EQ(PickDevice({}, nullptr).message, "No KPX devices found.");
}
