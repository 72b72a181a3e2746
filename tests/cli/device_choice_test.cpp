#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/device_choice.h"
#include "cli/exit_status.h"
#include "pages/device_list_page_logic.h"

namespace {

// Rows as the scan makes them, from their list texts: "< in use >" names a
// held instrument, "--- " marks one the firmware at hand cannot configure.
std::vector<ListedDevice> Rows(std::vector<std::string> texts) {
    std::vector<ListedDevice> rows;
    for (const std::string& text : texts) {
        ListedDevice row;
        row.label = text;
        if (text.starts_with("< in use >")) {
            row.state = ListState::InUse;
        } else if (text.starts_with(kUnusablePrefix)) {
            row.state = ListState::Unusable;
            row.label = text.substr(sizeof kUnusablePrefix - 1);
        }
        row.serial = row.label.substr(row.label.rfind('[') + 1, 8);
        row.model = row.state == ListState::InUse ? "" : row.label.substr(0, row.label.rfind(" ["));
        rows.push_back(row);
    }
    return rows;
}

}  // namespace

TEST(DeviceChoice, EntriesKeepThePagesMarks) {
    const std::vector<ListedDevice> devices =
        Rows({"KPX-630 [A1B2C3D4]", "< in use > [B2C3D4E5]", "--- KPX-736 [C3D4E5F6]"});
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].state, ListState::Ready);
    EXPECT_EQ(devices[0].serial, "A1B2C3D4");
    EXPECT_EQ(devices[1].state, ListState::InUse);
    EXPECT_EQ(devices[1].serial, "B2C3D4E5");
    EXPECT_EQ(devices[2].state, ListState::Unusable);
    EXPECT_EQ(devices[2].label, "KPX-736 [C3D4E5F6]");
    EXPECT_EQ(ListText(devices[2]), "--- KPX-736 [C3D4E5F6]");
    EXPECT_EQ(ListText(devices[1]), "< in use > [B2C3D4E5]");
}

TEST(DeviceChoice, ByLabelOrSerialOrTheOneUsable) {
    const std::vector<ListedDevice> devices =
        Rows({"KPX-630 [A1B2C3D4]", "KPX-655 [SIM00002]", "< in use > [B2C3D4E5]"});
    struct Case {
        const char* wanted;
        bool found;
        const char* label;
        int exitStatus;
    };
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

TEST(DeviceChoice, TheOneUsableAmongHeldAndMarkedOnesIsTaken) {
    const std::vector<ListedDevice> devices =
        Rows({"< in use > [B2C3D4E5]", "--- KPX-736 [C3D4E5F6]", "KPX-630 [A1B2C3D4]"});
    const DevicePick pick = PickDevice(devices, nullptr);
    ASSERT_TRUE(pick.found);
    EXPECT_EQ(pick.device.label, "KPX-630 [A1B2C3D4]");

    const DevicePick none = PickDevice(Rows({"< in use > [B2C3D4E5]"}), nullptr);
    EXPECT_FALSE(none.found);
    EXPECT_EQ(none.exitStatus, kExitFailure);
    EXPECT_NE(none.message.find("in-use"), std::string::npos);
}
