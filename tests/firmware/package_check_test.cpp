// A main package is checked whole before any of it can be written: the
// header check word, the sizes the header states against the bytes that
// hold it, and the filler each component begins with. Each damage is
// refused alike in memory, from a file read in part, and by LoadImages.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/little_endian.h"
#include "base/plain_text_pane.h"
#include "firmware/load_images.h"
#include "firmware/package_builder.h"
#include "firmware/package_check.h"
#include "firmware/package_format.h"
#include "firmware/plain_role_tree.h"
#include "firmware/program_resources.h"
#include "firmware_fixture.h"
#include "session/session_images.h"
#include "session/wizard_session.h"

using namespace kpx;

namespace {

// The header check made right again after a field was changed on purpose,
// so only the check under test can find the damage.
void ResealHeader(Bytes& package) { StoreHeaderCheck(package); }

struct Damage {
    const char* what;
    std::function<void(Bytes&)> apply;
    const char* reason;  // the start of the one-line reason
};

std::vector<Damage> Damages() {
    return {
        {"check word changed", [](Bytes& p) { p[package::kHeaderCheckAt] ^= 0x01; }, "its header check word is 0x"},
        {"version changed behind the check", [](Bytes& p) { p[package::kVersionAt] ^= 0x10; },
         "its header check word is 0x"},
        {"cut by one byte", [](Bytes& p) { p.pop_back(); }, "its header gives "},
        {"cut by four bytes", [](Bytes& p) { p.resize(p.size() - 4); }, "its header gives "},
        {"a MiB appended", [](Bytes& p) { p.resize(p.size() + (1u << 20), 0xAB); }, "its header gives "},
        {"total words not the size",
         [](Bytes& p) {
             WriteLe32(p, package::kTotalWordsAt, ReadLe32(p, package::kTotalWordsAt) + 1);
             ResealHeader(p);
         },
         "its header gives "},
        {"count above 20",
         [](Bytes& p) {
             WriteLe32(p, package::kCountAt, 21);
             ResealHeader(p);
         },
         "its header counts 21 components"},
        {"offset past the end",
         [](Bytes& p) {
             WriteLe32(p, package::kOffsetsAt + 4, 0x7FFFFFF0);
             ResealHeader(p);
         },
         "component 2 starts at 0x7FFFFFF0, past the end"},
        {"offsets out of order",
         [](Bytes& p) {
             WriteLe32(p, package::kOffsetsAt + 4, 0x10000);
             ResealHeader(p);
         },
         "component 2 starts at 0x10000, inside the header or before"},
        {"bodies zeroed behind a good header",
         [](Bytes& p) { std::fill(p.begin() + package::kFirstComponentOffset, p.end(), 0); },
         "component 1 does not begin with the 0xFF filler"},
        {"second body zeroed", [](Bytes& p) { std::fill(p.begin() + 0x10100, p.end(), 0); },
         "component 2 does not begin with the 0xFF filler"},
        {"cut inside the header", [](Bytes& p) { p.resize(1000); }, "it ends after 1000 bytes"},
    };
}

class PackageCheckTest : public FirmwareTest {};

}  // namespace

TEST_F(PackageCheckTest, AWholePackagePassesFromMemoryAndFromAFile) {
    const Bytes package = MakePackage({{4, 0x100}, {5, 0x100}});
    std::string reason;
    EXPECT_TRUE(CheckMainPackage(package, reason)) << reason;
    EXPECT_TRUE(CheckPackageFileIntegrity(WriteTempFile("whole.rbf", package), reason)) << reason;
}

TEST_F(PackageCheckTest, EveryDamageIsRefusedWithItsReasonInMemoryAndFromAFile) {
    for (const Damage& damage : Damages()) {
        SCOPED_TRACE(damage.what);
        Bytes package = MakePackage({{4, 0x100}, {5, 0x100}});
        damage.apply(package);
        std::string inMemory;
        EXPECT_FALSE(CheckMainPackage(package, inMemory));
        EXPECT_EQ(inMemory.rfind(damage.reason, 0), 0u) << inMemory;
        EXPECT_EQ(inMemory.find('\n'), std::string::npos) << "one line";
        std::string fromFile;
        EXPECT_FALSE(CheckPackageFileIntegrity(WriteTempFile("damaged.rbf", package), fromFile));
        EXPECT_EQ(fromFile, inMemory);
    }
}

// A damaged file never falls back to the built-in package, for any series:
// the operator named that file, and it is what would be written.
TEST_F(PackageCheckTest, LoadImagesRefusesADamagedPackageFileForEverySeries) {
    const Bytes bf = MakeBitstream(0xFF113543);
    const Bytes mc = MakePackage({{4, 0x100}, {5, 0x100}});
    const std::vector<ProgramResource> table = StandInResources(bf, mc);
    for (const char* model : {"KPX-630", "KPX-738"}) {
        for (const Damage& damage : Damages()) {
            SCOPED_TRACE(std::string(model) + ": " + damage.what);
            ResetImageTable();
            Session().modelName = model;
            Bytes package = MakePackage({{4, 0x100}, {5, 0x100}});
            damage.apply(package);
            const std::string path = WriteTempFile("damaged.rbf", package);
            ScopedProgramResources resources(table);
            PlainTextPane pane;
            EXPECT_FALSE(LoadImages(pane, path));
            // A series-6 model meets the older "Incorrect MC header" check
            // first for a header that places no component.
            const bool named = pane.Text().find("The package file " + path + " is damaged: ") != std::string::npos;
            const bool series6Header = std::string(model) == "KPX-630" &&
                                       pane.Text().find("Incorrect MC header") != std::string::npos;
            EXPECT_TRUE(named || series6Header) << pane.Text();
        }
    }
}

TEST_F(PackageCheckTest, ADamagedBuiltInPackageIsFatal) {
    const Bytes bf = MakeBitstream(0xFF113543);
    Bytes mc = MakePackage({{4, 0x100}, {5, 0x100}});
    mc[package::kHeaderCheckAt] ^= 0x01;
    const std::vector<ProgramResource> table = StandInResources(bf, mc);
    ScopedProgramResources resources(table);
    PlainTextPane pane;
    EXPECT_FALSE(LoadImages(pane, ""));
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked[0].caption, "FATAL");
    EXPECT_NE(prompter.asked[0].text.find("the built-in main package is damaged: its header check word"),
              std::string::npos)
        << prompter.asked[0].text;
}

// The packages this program builds from roles (for a job and for export)
// must pass the check they will meet when loaded again.
TEST_F(PackageCheckTest, APackageBuiltFromRolesPassesTheCheck) {
    const Bytes bf = MakeBitstream(0xFF113543);
    const Bytes mc = MakePackage({{4, 0x100}, {11, 0x180}, {5, 0x200}, {8, 0x80}});
    const std::vector<ProgramResource> table = StandInResources(bf, mc);
    ScopedProgramResources resources(table);
    Session().modelName = "KPX-630";
    PlainTextPane pane;
    ASSERT_TRUE(LoadImages(pane, ""));
    PlainRoleTree tree;
    FillRoleTree(tree);
    ApplyRoleSelection(nullptr, &tree);
    FreeRoleItems();
    ASSERT_TRUE(Session().mcSlot && Session().mcSlot->ownsData);
    std::string reason;
    EXPECT_TRUE(CheckMainPackage(Session().mcSlot->Bytes(), reason)) << reason;
}
