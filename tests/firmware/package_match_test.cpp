// A package matched to the instrument before it is written: by its
// components' roles to the model, and by its header to what a builder
// writes. Each refusal says whose the package looks like.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/little_endian.h"
#include "firmware/package_format.h"
#include "firmware/package_match.h"
#include "firmware_fixture.h"

using namespace kpx;

// The same package is tried on several models, since only the pairing decides: roles 5, 8, 2 pass
// on KPX-736 and fail on KPX-738. One role does not settle the owner either. Role 4 alone counts
// as a DisplayPort header file, but together with 11, 5 and 8 it marks a KPX-630 package.
TEST(PackageMatch, RolesDecideWhoseAPackageIs) {
    struct Case {
        const char* what;
        Bytes package;
        const char* model;
        const char* refusal;  // null: accepted; else a part of the reason
    };
    // Each refusal is matched on the part that names the likely owner, so a package refused for a
    // different cause fails the test. Roles 9 and 11 together belong to no model, and the reason
    // must say so rather than pick one of the two owners.
    const Case cases[] = {
        {"DP header on a DP model", MakePackage({{4, 0x100}}), "KPX-738", nullptr},
        {"DP sources and sink on series 8", MakePackage({{4, 0x100}, {11, 0x100}, {3, 0x100}}), "KPX-810", nullptr},
        {"HDMI header on an HDMI model", MakePackage({{5, 0x100}, {8, 0x100}, {2, 0x100}}), "KPX-736", nullptr},
        {"HDMI header on a DP model", MakePackage({{5, 0x100}, {8, 0x100}, {2, 0x100}}), "KPX-738",
         "it looks like the HDMI group's header file (KPX-736, KPX-714, KPX-724, KPX-744, KPX-754), not one for "
         "KPX-738"},
        {"DP header on an HDMI model", MakePackage({{4, 0x100}}), "KPX-736",
         "it looks like the DisplayPort group's header file (KPX-710, KPX-738"},
        {"KPX-630 package on series 7", MakePackage({{4, 0x100}, {11, 0x100}, {5, 0x100}, {8, 0x100}}), "KPX-738",
         "its roles 4, 11, 5, 8 make it a package for series-6 models (KPX-630), not one for KPX-738"},
        {"Type-C package on series 7", MakePackage({{9, 0x100}, {10, 0x100}}), "KPX-736",
         "make it a package for series-6 models (KPX-655, KPX-555)"},
        {"Type-C and KPX-630 roles together", MakePackage({{9, 0x100}, {11, 0x100}}), "KPX-738",
         "its roles 9, 11 are carried together by no instrument"},
        {"KPX-630 package on a KPX-630", MakePackage({{4, 0x100}, {11, 0x100}}), "KPX-630", nullptr},
        {"Type-C package on a KPX-630", MakePackage({{9, 0x100}, {10, 0x100}}), "KPX-630",
         "not one for KPX-630"},
    };
    for (const Case& c : cases) {
        std::string reason;
        const bool accepted = CheckPackageForModel(c.package, c.model, reason);
        // The reason is printed with a wrong verdict, so an unexpected refusal explains itself.
        EXPECT_EQ(accepted, c.refusal == nullptr) << c.what << ": " << reason;
        // Only a fragment is searched for, because the full sentence may carry more text around
        // it, such as the rest of a model list.
        if (c.refusal) {
            EXPECT_NE(reason.find(c.refusal), std::string::npos) << c.what << ": " << reason;
        }
    }
}

// A matching check word proves only that the header is unchanged since it was sealed, not that its
// fields make sense. These rows break one field each and expect the field itself to be named.
TEST(PackageMatch, AHeaderABuilderWouldNotWriteIsRefusedThoughItsCheckWordHolds) {
    struct Forgery {
        const char* what;
        std::function<void(Bytes&)> apply;
        const char* reason;
    };
    // The starting package has components at 0x10000 and 0x10100, so adding 1 to the second offset
    // gives the 0x10101 in the message. The id word slots must agree with the count in both
    // directions: a count of 1 leaves the second id word beyond it, and a word written at
    // kIdWordsAt + 8 fills a third slot that a count of 2 does not cover. Header words are
    // reported in decimal, offsets and id words in hexadecimal.
    const Forgery forgeries[] = {
        {"count lowered", [](Bytes& p) { WriteLe32(p, package::kCountAt, 1); },
         "it counts 1 components but lists component 2"},
        {"count 0", [](Bytes& p) { WriteLe32(p, package::kCountAt, 0); }, "it counts 0 components"},
        {"offset not word-aligned",
         [](Bytes& p) { WriteLe32(p, package::kOffsetsAt + 4, ReadLe32(p, package::kOffsetsAt + 4) + 1); },
         "component 2 starts at 0x10101, not at a word boundary"},
        {"first offset moved", [](Bytes& p) { WriteLe32(p, package::kOffsetsAt, 0x20000); },
         "its first component starts at 0x20000, not at 0x10000"},
        {"header words 0", [](Bytes& p) { WriteLe32(p, package::kHeaderWordsAt, 0); }, "it gives 0 header words"},
        {"header words huge", [](Bytes& p) { WriteLe32(p, package::kHeaderWordsAt, 0xFFFFFFFF); },
         "it gives 4294967295 header words"},
        {"version all ones", [](Bytes& p) { WriteLe32(p, package::kVersionAt, 0xFFFFFFFF); },
         "its version word 0xFFFFFFFF is no version"},
        {"random id word", [](Bytes& p) { WriteLe32(p, package::kIdWordsAt, 0x5EC0FFEE); },
         "component 1 has the id word 0x5EC0FFEE, which names no role"},
        {"id word of role 0", [](Bytes& p) { WriteLe32(p, package::kIdWordsAt + 4, 0xFF000000); },
         "component 2 has the id word 0xFF000000, which names no role"},
        {"id word past the count", [](Bytes& p) { WriteLe32(p, package::kIdWordsAt + 8, 0xFF50719C); },
         "it counts 2 components but lists component 3"},
    };
    for (const Forgery& forgery : forgeries) {
        Bytes package = MakePackage({{4, 0x100}, {11, 0x100}});
        forgery.apply(package);
        // Sealing must come after the change, because the changed words lie under the check. With
        // the old check word left in place, a refusal could be put down to that instead of to the
        // field.
        StoreHeaderCheck(package);
        std::string reason;
        EXPECT_FALSE(CheckPackageForModel(package, "KPX-738", reason)) << forgery.what;
        // Two separate searches: the first shows that the header was faulted and not the roles for
        // KPX-738, the second that the right field was.
        EXPECT_NE(reason.find("its header is not one a package builder writes: "), std::string::npos) << reason;
        EXPECT_NE(reason.find(forgery.reason), std::string::npos) << forgery.what << ": " << reason;
    }
}
