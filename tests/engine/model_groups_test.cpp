/*
 * Checks how a model text is assigned to the DP or the HDMI group and which header file that group
 * uses; a text that fits neither gives None and no file.
 */
#include <gtest/gtest.h>

#include "engine/model_groups.h"

namespace {

struct GroupCase {
    const char* text;
    ModelGroup group;
    const char* headerFile;
};

constexpr GroupCase kGroupCases[] = {
    {"KPX-738", ModelGroup::Dp, "a10_dptrx_hdr.rbf"},
    {"KPX-738 [A1B2C3D4]", ModelGroup::Dp, "a10_dptrx_hdr.rbf"},
    {"KPX-810", ModelGroup::Dp, "a10_dptrx_hdr.rbf"},
    {"KPX-736", ModelGroup::Hdmi, "a10_hdtrx_hdr.rbf"},
    {"KPX-754 [00000001]", ModelGroup::Hdmi, "a10_hdtrx_hdr.rbf"},
    {"KPX-730", ModelGroup::None, nullptr},
    {"KPX-630", ModelGroup::None, nullptr},
    {"kpx-738", ModelGroup::None, nullptr},  // case-sensitive
    // Both groups' texts: DP is tested first.
    {"KPX-736/KPX-710", ModelGroup::Dp, "a10_dptrx_hdr.rbf"},
};

TEST(ModelGroupsTest, SubstringMatchDpFirst) {
    for (const GroupCase& c : kGroupCases) {
        EXPECT_EQ(ModelGroupOf(c.text), c.group) << c.text;
        const char* file = HeaderFileNameOf(ModelGroupOf(c.text));
        // For None both sides are null, which EXPECT_STREQ counts as equal.
        EXPECT_STREQ(file, c.headerFile) << c.text;
    }
    // ModelGroupOf gives only the first match, while InModelGroup tests the one group asked for,
    // so this text is in Hdmi as well.
    EXPECT_TRUE(InModelGroup("KPX-736/KPX-710", ModelGroup::Hdmi));
}

}  // namespace
