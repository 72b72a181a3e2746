/*
 * Fixes which roles a model may carry, how each role is described, and which roles start out
 * checked. RoleDescription answers the first two at once, as a flag and a text that do not depend
 * on each other, and IsDefaultChecked answers the third for a code and a model. The model name
 * decides everything, by exact comparison for single models and by substring for series 7 and 8,
 * so many rows are near misses of a real name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/role_catalogue.h"

using namespace kpx;

namespace {

// Tries the codes 0 to 15, the range a role code has in an id word, and returns them in ascending
// order; expected lists must be ascending too.
std::vector<RoleCode> AllowedCodes(const std::string& model) {
    std::vector<RoleCode> codes;
    for (RoleCode code = 0; code < 16; ++code) {
        if (RoleDescription(code, model).allowed) codes.push_back(code);
    }
    return codes;
}

}  // namespace

TEST(RoleCatalogue, EachModelMayCarryItsRoleSet) {
    struct Case {
        const char* model;
        std::vector<RoleCode> codes;
    };
    // A name that matches no exact rule and no series falls to the common set 2, 4, 5, even when
    // it is empty or in lower case. KPX-6555 therefore gets that set and not the 9, 10 of KPX-655,
    // while series 7 and 8 names get nothing.
    const Case cases[] = {
        {"KPX-630", {2, 3, 4, 5, 6, 7, 8, 11}},
        {"KPX-612", {2, 4, 5}},
        {"KPX-620", {2, 4, 5}},
        {"", {2, 4, 5}},
        {"KPX-6301", {2, 4, 5}},  // exact name tests: rule B fails, A applies
        {"kpx-630", {2, 4, 5}},
        {"KPX-655", {9, 10}},
        {"KPX-555", {9, 10}},
        {"KPX-6555", {2, 4, 5}},
        {"KPX-738", {}},
        {"KPX-710", {}},
        {"KPX-8xx", {}},
        {"Model KPX-736 rev B", {}},  // the series test is a substring test
    };
    for (const Case& c : cases) EXPECT_EQ(AllowedCodes(c.model), c.codes) << c.model;
}

TEST(RoleCatalogue, TextsComeFromTheCatalogue) {
    EXPECT_EQ(RoleDescription(3, "KPX-630").text, "DisplayPort Reference Source (MST \u2013 2 streams, HDCP 2.3)");
    EXPECT_EQ(RoleDescription(6, "KPX-630").text, "DisplayPort Reference Source (MST \u2013 4 streams)");
    EXPECT_EQ(RoleDescription(7, "KPX-630").text, "DisplayPort Reference Sink (MST \u2013 4 streams)");
    EXPECT_EQ(RoleDescription(11, "KPX-630").text, "DisplayPort Reference Source (SST, HDCP 2.3)");
    EXPECT_EQ(RoleDescription(9, "KPX-655").text, "USB Type-C Reference Sink");
    // A text is given whether or not the model may carry the role.
    EXPECT_EQ(RoleDescription(10, "KPX-630").text, "USB Type-C Reference Source");
    EXPECT_FALSE(RoleDescription(10, "KPX-630").allowed);
}

// KPX-6120 contains KPX-612 but gets the common text, so this test must stay an exact comparison.
TEST(RoleCatalogue, Code2NamesSpdifOnTheKpx612Only) {
    EXPECT_EQ(RoleDescription(2, "KPX-612").text, "HDMI, DisplayPort (SST), SPDIF Reference Sink");
    EXPECT_EQ(RoleDescription(2, "KPX-630").text, "HDMI, DisplayPort (SST) Reference Sink");
    EXPECT_EQ(RoleDescription(2, "KPX-6120").text, "HDMI, DisplayPort (SST) Reference Sink");
}

// Code 1 is a valid code without a text, and -1 and 16 lie just outside the range. All must give
// an empty result rather than index past a table.
TEST(RoleCatalogue, CodesWithoutTextAreNeverOffered) {
    for (const RoleCode code : {0, 1, 12, 13, 14, 15, -1, 16}) {
        const RoleDescriptionResult result = RoleDescription(code, "KPX-630");
        EXPECT_FALSE(result.allowed) << code;
        EXPECT_EQ(result.text, "") << code;
    }
}

// For other models the answer is true for every code, even one the model may not carry, such as 0
// on KPX-612. Whether a role is offered has to be settled by RoleDescription first.
TEST(RoleCatalogue, OnlyTheMainModelStartsWithASubsetChecked) {
    for (RoleCode code = 0; code < 16; ++code) {
        const bool inDefaultSet = code == 4 || code == 5 || code == 8 || code == 11;
        EXPECT_EQ(IsDefaultChecked(code, "KPX-630"), inDefaultSet) << code;
        EXPECT_TRUE(IsDefaultChecked(code, "KPX-612")) << code;
        EXPECT_TRUE(IsDefaultChecked(code, "KPX-6301")) << code;
    }
    EXPECT_EQ(firmware::MaxRoles, 4);
}

// The order of the list is compared as well. KPX-620 is absent although it gets a role set above:
// having roles does not make a name a named model.
TEST(RoleCatalogue, NamedModelsAreComparedExactly) {
    EXPECT_EQ(NamedModels(), (std::vector<std::string_view>{"KPX-630", "KPX-612", "KPX-655", "KPX-555", "KPX-710",
                                                            "KPX-738", "KPX-713", "KPX-723", "KPX-743", "KPX-753",
                                                            "KPX-736", "KPX-714", "KPX-724", "KPX-744", "KPX-754"}));
    for (const char* name : {"KPX-630", "KPX-612", "KPX-555", "KPX-738", "KPX-754"}) EXPECT_TRUE(IsNamedModel(name));
    for (const char* name : {"kpx-630", "KPX-630 ", " KPX-630", "KPX-6301", "KPX-999", "KPX-8", "KPX-620", ""})
        EXPECT_FALSE(IsNamedModel(name)) << '"' << name << '"';
}
