// The operation page's logic over stand-in images: what it shows in each
// mode, the firmware package table, the choice of operation and the export.

#include "pages/operation_page_logic.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/command_line.h"
#include "base/plain_text_pane.h"
#include "firmware/image_table.h"
#include "firmware/package_builder.h"
#include "firmware/plain_role_tree.h"
#include "pages/wizard_navigator.h"
#include "pages_fixture.h"
#include "session/wizard_session.h"
#include "support/file_contents.h"

namespace {

namespace fs = std::filesystem;

class OperationPageTest : public PagesTest {
protected:
    OperationPageView Activate() { return ActivateOperationPage(components, roles); }

    PlainTextPane components;
    PlainRoleTree roles;
};

// The split looks for the first "MC" anywhere in the text, not for a line that starts with it. The
// version begins three characters after that point, and the shown part ends two characters before
// it, which drops the line break.
TEST(ComponentsSplit, CutsAtTheFirstMc) {
    struct Case {
        const char* text;
        const char* version;
        const char* shown;
    };
    // In the second row the first MC is in the path /p/MCx.rbf: skipping "MCx" leaves ".rbf :..."
    // as the version, and dropping "p/" leaves the shown part ending in "/". Without any MC the
    // version is the text from its third character and nothing is shown. With fewer than two
    // characters before MC the shown part is empty, and empty text gives two empty parts.
    const Case cases[] = {
        {"Included components:\r\n\r\nUX 2.3.0\r\nMC 0.2.7", "0.2.7", "Included components:\r\n\r\nUX 2.3.0"},
        {"Included components:\r\n\r\nUX 2.3.0\r\n--- loaded from /p/MCx.rbf :\r\nMC 1.2.3", ".rbf :\r\nMC 1.2.3",
         "Included components:\r\n\r\nUX 2.3.0\r\n--- loaded from /"},
        {"no package line", " package line", ""},
        {"MC 1.0.0", "1.0.0", ""},
        {"\nMC 1.0.0", "1.0.0", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        const ComponentsSplit split = SplitComponentsText(c.text);
        EXPECT_EQ(split.mcVersion, c.version) << c.text;
        EXPECT_EQ(split.shown, c.shown) << c.text;
    }
}

TEST_F(OperationPageTest, EachModeShowsItsOwnControls) {
    struct Case {
        const char* tail;
        const char* instruction;
        bool boxes;
        bool tree;
        bool exportAfter;
    };
    // Used after the loop, for the case of export mode with a package file named.
    const std::string packageFile = WriteTempFile("package.rbf", MakePackage({{4, 0x100}}, 0x000300));
    // The tail is what follows the program name on the command line. Naming a model after "export"
    // changes neither the controls nor the mode.
    const Case cases[] = {
        {"", kUpdateInstruction, false, false, false},
        {"config", kSelectInstruction, true, false, false},
        {"export", kExportInstruction, false, true, true},
        {"export KPX-612", kExportInstruction, false, true, true},
    };
    for (const Case& c : cases) {
        // The command line writes to the session and activation fills the image table, so both are
        // reset or one mode would leak into the next. The reset has to come before
        // ApplyCommandLine, which would otherwise be undone.
        ResetSession();
        ResetImageTable();
        ApplyCommandLine(c.tail, Session());
        const OperationPageView view = Activate();
        ASSERT_TRUE(view.accepted) << c.tail;
        EXPECT_EQ(view.buttons, kWizardNext);
        EXPECT_EQ(view.instruction, c.instruction) << c.tail;
        EXPECT_EQ(view.showOperationBoxes, c.boxes) << c.tail;
        EXPECT_EQ(view.showRoleTree, c.tree) << c.tail;
        EXPECT_FALSE(view.roleTreeEnabled) << "the export tree is shown, never changed";
        EXPECT_EQ(Session().exportMode, c.exportAfter) << c.tail;
        EXPECT_TRUE(view.updateFirmwareChecked);
        EXPECT_FALSE(view.changeConfigurationChecked);
        // The MC line is missing here because the split takes it off; its version appears in the
        // package table instead. The text is the same in all modes.
        EXPECT_EQ(view.components,
                  "Included components:\r\n\r\nUX 2.3.0\r\nUF 1.3.4\r\nBF 1.1.3/1.4.3\r\nPD 0.0.15\r\n"
                  "PX 0.0.2")
            << c.tail;
        // The pane and the view must carry the same text, as activation fills both.
        EXPECT_EQ(components.Text(), view.components);
    }
    EXPECT_TRUE(prompter.asked.empty());

    // Export mode with a package file named is no export: the file is never
    // what gets saved.
    ResetSession();
    ResetImageTable();
    ApplyCommandLine("export", Session());
    // Set after the command line, so the session asks for an export and names a package at once.
    // Activation settles the conflict: it shows the update page and leaves exportMode off.
    Session().packagePath = packageFile;
    const OperationPageView view = Activate();
    EXPECT_EQ(view.instruction, kUpdateInstruction);
    EXPECT_FALSE(view.showRoleTree);
    EXPECT_FALSE(Session().exportMode);
}

TEST_F(OperationPageTest, ExportModeBuildsThePackageOfTheModelsDefaultRoles) {
    // No model is named, so the KPX-630 checked below is the default.
    ApplyCommandLine("export", Session());
    ASSERT_TRUE(Activate().accepted);
    EXPECT_EQ(Session().modelName, "KPX-630");
    ASSERT_EQ(roles.ItemCount(), 5);  // role 9 is not for this model
    EXPECT_FALSE(roles.IsChecked(4)) << "role 7 starts unchecked on the KPX-630";
    // The tree's items carry data while the package is being built. Once activation returns the
    // pointers must be null, so nothing can reach released data through the tree.
    for (int i = 0; i < roles.ItemCount(); ++i) EXPECT_EQ(roles.Item(i), nullptr) << "items released";
    const ImageSlot& slot = *Session().mcSlot;
    // The package was built in memory, so the slot owns its buffer.
    EXPECT_TRUE(slot.ownsData);
    // Five items less the unchecked one leave four roles of 0x100 bytes: 0x10000 + 0x400 =
    // 0x10400, or 66560 bytes. A role wrongly included or left out shifts the size by 0x100.
    EXPECT_EQ(slot.size, 0x10000u + 4 * 0x100u) << "four checked roles";
    // Made of the model, "MC" and the package version, with the dots of 0.2.7 turned into
    // underscores. The extension is not part of the proposal.
    EXPECT_EQ(ProposedExportFileName(), "KPX-630_MC_0_2_7");
}

TEST_F(OperationPageTest, PackageTableAndHeaderPresence) {
    // Just the DP header file is put in place, so the HDMI row must show "-" and its session flag
    // must stay false. The first row gets its version without a header file.
    PlaceHeaderFile(WizardSession::dpHeaderFileName);
    const OperationPageView view = Activate();
    ASSERT_TRUE(view.accepted);
    EXPECT_EQ(std::string(view.packages[0].device), "KPX-6xx");
    EXPECT_EQ(view.packages[0].firmware, "0.2.7");
    EXPECT_EQ(std::string(view.packages[1].device), "KPX-7xx DP");
    EXPECT_EQ(view.packages[1].firmware, "1.0.22/1.9.72") << "one component: its unlabelled versions";
    EXPECT_EQ(std::string(view.packages[2].device), "KPX-7xx HDMI");
    EXPECT_EQ(view.packages[2].firmware, "-");
    EXPECT_TRUE(Session().dpHeaderPresent);
    EXPECT_FALSE(Session().hdmiHeaderPresent);
}

TEST_F(OperationPageTest, APackageThatDoesNotLoadRefusesThePage) {
    // The file exists and can be read, so the refusal comes from its contents and not from a
    // failed open.
    const std::string path = WriteTempFile("broken.rbf", Bytes(2000, 0xAB));
    Session().packagePath = path;
    const OperationPageView view = Activate();
    EXPECT_FALSE(view.accepted);
    // Neither Back nor Next is offered on a refused page.
    EXPECT_EQ(view.buttons, 0);
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked[0].caption, "Error");
    EXPECT_EQ(prompter.asked[0].text, "Incorrect MC header");
    EXPECT_EQ(prompter.asked[0].icon, PromptIcon::Error);
}

TEST_F(OperationPageTest, NextStoresTheChoiceAndRefusesNone) {
    struct Case {
        bool update;
        bool change;
        bool advances;
    };
    // All four combinations of the two boxes; the last is the one that must not advance.
    const Case cases[] = {{true, false, true}, {false, true, true}, {true, true, true}, {false, false, false}};
    for (const Case& c : cases) {
        prompter.asked.clear();
        EXPECT_EQ(OperationPageNext(c.update, c.change), c.advances);
        // Checked for the refused case as well: the choice is stored even when nothing is
        // selected, so the session holds two false values then.
        EXPECT_EQ(Session().updateFirmware, c.update);
        EXPECT_EQ(Session().changeConfiguration, c.change);
        if (c.advances) {
            EXPECT_TRUE(prompter.asked.empty());
        } else {
            ASSERT_EQ(prompter.asked.size(), 1u);
            EXPECT_EQ(prompter.asked[0].text, "No operations selected.");
            EXPECT_EQ(prompter.asked[0].caption, "") << "the application title";
            EXPECT_EQ(prompter.asked[0].buttons, PromptButtons::Ok);
        }
    }
}

TEST_F(OperationPageTest, ExportWritesThePackageAndReplacesAnOldFileWhole) {
    ApplyCommandLine("export", Session());
    ASSERT_TRUE(Activate().accepted);
    // The proposed name with the extension added.
    const std::string path = programDirectory + "/KPX-630_MC_0_2_7.rbf";
    {
        // The old file is 200000 bytes, longer than the 66560 of the package, so a file
        // overwritten in place without being cut would keep a tail of x. The inner scope closes
        // the stream, so the old contents are on disk before the export starts.
        std::ofstream old(path, std::ios::binary);
        old << std::string(200000, 'x');
    }
    ASSERT_TRUE(ExportMainPackage(path));
    const ImageSlot& slot = *Session().mcSlot;
    // Compares the bytes on disk with the slot that was exported, length included.
    EXPECT_EQ(FileBytes(path), Bytes(slot.data, slot.data + slot.size));
    EXPECT_TRUE(prompter.asked.empty());
    // The export writes a temporary file and renames it over the old one. Counting the folder's
    // entries shows that the rename used it up.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(programDirectory)) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1) << "no temporary file left behind";
}

TEST_F(OperationPageTest, ExportThatCannotBeWrittenSaysWhereAndWhy) {
    ApplyCommandLine("export", Session());
    ASSERT_TRUE(Activate().accepted);
    const std::string locked = programDirectory + "/locked";
    fs::create_directories(locked);
    ::chmod(locked.c_str(), 0500);
    // Root may write into a folder whatever its mode says. The effect is therefore tested with
    // access(), and the locked case is skipped when the mode does not bind.
    const bool rootIgnoresModes = ::access(locked.c_str(), W_OK) == 0;
    // A regular file used as a folder in the path gives the second reason, "Not a directory".
    const std::string plainFile = WriteTempFile("plain.rbf", {1, 2, 3});
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {programDirectory + "/missing/KPX-630.rbf", "No such file or directory"},
        {plainFile + "/KPX-630.rbf", "Not a directory"},
        {locked + "/KPX-630.rbf", "Permission denied"},
    };
    for (const auto& [path, reason] : cases) {
        if (rootIgnoresModes && path.starts_with(locked)) continue;
        prompter.asked.clear();
        EXPECT_FALSE(ExportMainPackage(path)) << path;
        ASSERT_EQ(prompter.asked.size(), 1u) << path;
        EXPECT_EQ(prompter.asked[0].caption, "Error");
        EXPECT_EQ(prompter.asked[0].icon, PromptIcon::Error);
        // The box must name the file as well as the system's reason, since the operator chose the
        // path and can choose another.
        EXPECT_NE(prompter.asked[0].text.find(path), std::string::npos) << prompter.asked[0].text;
        EXPECT_NE(prompter.asked[0].text.find(reason), std::string::npos) << prompter.asked[0].text;
        // A failed export must not leave an empty or partial file under the requested name. For a
        // path below a regular file, fs::exists reports false and does not throw.
        EXPECT_FALSE(fs::exists(path));
    }
    ::chmod(locked.c_str(), 0700);
}

// Renaming over a name replaces whatever the name was: a FIFO, a device
// node or a folder must make the export fail and stay what it was.
TEST_F(OperationPageTest, ExportNeverReplacesWhatIsNotARegularFile) {
    ApplyCommandLine("export", Session());
    ASSERT_TRUE(Activate().accepted);
    const std::string fifo = programDirectory + "/pipe.rbf";
    // Opening a FIFO for writing normally blocks until somebody reads from it, and nobody does
    // here. An export that opened the name before looking at its type would hang instead of
    // failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = programDirectory + "/folder.rbf";
    fs::create_directories(folder);
    const std::string linkToFifo = programDirectory + "/link.rbf";
    // The relative target is resolved from the link's own folder, so it means the FIFO made above.
    fs::create_symlink("pipe.rbf", linkToFifo);
    struct Case {
        std::string path;
        fs::file_type stays;
        const char* reason;
    };
    // The third case is judged by what the link leads to, so its reason is that of the FIFO, while
    // the entry that must survive is the link itself.
    const Case cases[] = {
        {fifo, fs::file_type::fifo, "Not a regular file"},
        {folder, fs::file_type::directory, "Is a directory"},
        {linkToFifo, fs::file_type::symlink, "Not a regular file"},
    };
    for (const auto& [path, stays, reason] : cases) {
        prompter.asked.clear();
        EXPECT_FALSE(ExportMainPackage(path)) << path;
        ASSERT_EQ(prompter.asked.size(), 1u) << path;
        // The message gives the path as it was asked for: for the link that is link.rbf, not
        // pipe.rbf.
        EXPECT_EQ(prompter.asked[0].text, "Could not write " + path + ":\r\n" + reason);
        // symlink_status does not follow links, so a link replaced by a regular file would be
        // noticed. The status call after the loop does follow it and shows that the FIFO behind it
        // is still there.
        EXPECT_EQ(fs::symlink_status(path).type(), stays) << path;
    }
    EXPECT_EQ(fs::status(linkToFifo).type(), fs::file_type::fifo);
    // The FIFO, the folder and the link make three; a fourth entry would be a leftover temporary
    // file.
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(programDirectory)) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 3) << "no temporary file left behind";
}

// A link is written through: its final target gets the package, the link
// stays a link, and the temporary file lives beside the target (a rename
// does not cross folders).
TEST_F(OperationPageTest, ExportThroughASymbolicLinkWritesItsTarget) {
    ApplyCommandLine("export", Session());
    ASSERT_TRUE(Activate().accepted);
    const ImageSlot& slot = *Session().mcSlot;
    // A copy of the package, taken once and compared with the target file of all four cases.
    const Bytes package(slot.data, slot.data + slot.size);
    const std::string elsewhere = programDirectory + "/elsewhere";
    fs::create_directories(elsewhere);
    struct Case {
        const char* name;
        // The first entry is the name the export is given; the others are further hops. The pair
        // is ordered link first, while create_symlink wants the target first, so the loop below
        // swaps them.
        std::vector<std::pair<std::string, std::string>> links;  // link, what it points to
        std::string target;                                      // the file the package lands in
        bool targetExists;
    };
    const std::string link = programDirectory + "/link.rbf";
    // In the chain, link.rbf leads to hop.rbf and that to elsewhere/target.rbf, so both hops must
    // be followed, each from its own folder. The dangling link has a folder but no file behind it,
    // and the export must create the file there.
    const Case cases[] = {
        {"relative", {{link, "target.rbf"}}, programDirectory + "/target.rbf", true},
        {"absolute, other folder", {{link, elsewhere + "/target.rbf"}}, elsewhere + "/target.rbf", true},
        {"chain",
         {{link, "hop.rbf"}, {programDirectory + "/hop.rbf", "elsewhere/target.rbf"}},
         elsewhere + "/target.rbf",
         true},
        {"dangling", {{link, "elsewhere/new.rbf"}}, elsewhere + "/new.rbf", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from an empty folder so that the entry count at the end holds for this case
        // alone. remove_all deletes a link and not what it points to; the subfolder goes too and
        // is made again.
        for (const auto& entry : fs::directory_iterator(programDirectory)) fs::remove_all(entry.path());
        fs::create_directories(elsewhere);
        // The temporary stream closes at the end of this statement, so the old contents are
        // written before the export begins.
        if (c.targetExists) std::ofstream(c.target, std::ios::binary) << "old contents";
        for (const auto& [from, to] : c.links) fs::create_symlink(to, from);
        prompter.asked.clear();
        ASSERT_TRUE(ExportMainPackage(link));
        EXPECT_TRUE(prompter.asked.empty());
        EXPECT_TRUE(fs::is_symlink(link));
        // The link's text must be unchanged, not merely lead to the same place: a relative link
        // must not come back as an absolute one.
        EXPECT_EQ(fs::read_symlink(link), c.links[0].second);
        EXPECT_FALSE(fs::is_symlink(c.target));
        EXPECT_TRUE(FileBytes(c.target) == package);
        size_t entries = 0;
        // Recursive, because a forgotten temporary file would lie beside the target, which may be
        // in the subfolder.
        for (const auto& entry : fs::recursive_directory_iterator(programDirectory)) {
            (void)entry;
            ++entries;
        }
        // The chain has two links, so 2 + 2 = 4 entries; the other cases have one link and 3
        // entries.
        EXPECT_EQ(entries, c.links.size() + 2) << "the links, the folder and the target; no temporary file";
    }
}

}  // namespace
