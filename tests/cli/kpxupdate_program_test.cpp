// kpxupdate as scripts run it: exit statuses, text and JSON lines.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "base/plain_text_pane.h"
#include "base/program_directory.h"
#include "cli/program_run.h"
#include "devicelink/auto_lock.h"
#include "firmware/fill_role_tree.h"
#include "firmware/image_table.h"
#include "firmware/load_images.h"
#include "firmware/package_builder.h"
#include "firmware/plain_role_tree.h"
#include "session/session_images.h"
#include "session/wizard_session.h"
#include "support/file_contents.h"
#include "support/scratch_folder.h"

namespace {

// Runs the kpxupdate program with chosen arguments and KEY=value environment entries, then judges
// each run by its exit status, its two output streams and the JSON lines parsed from stdout.
// Instruments are simulated through KPX_SIMULATOR and start out of date in each run, unless
// KPX_SIM_STATE names a place where one run leaves its result for the next. Across the tests 0
// means done, 1 a failure, 2 a request that cannot be accepted, and 3 a run over several
// instruments that passed one over. Locks taken in the test process stand for another program
// holding an instrument. The export test also builds packages in this process, so its helper
// resets the shared session and image table.
constexpr char kTwo[] = "KPX_SIMULATOR=KPX-630@A1B2C3D4,KPX-655@B2C3D4E5";

// The package the firmware layer builds from the stored one for a model
// and a set of roles (empty: the model's default choice).
std::vector<uint8_t> BuiltPackage(const std::string& model, const std::vector<RoleCode>& roles) {
    // The firmware layer works on process-wide state, so the session and the image table are reset
    // before the model is set and again at the end. Without the second reset the next call would
    // start with this model and its images.
    const ScopedProgramDirectory useBuildPrograms(KPX_IMAGE_STORE_DIR);
    ResetSession();
    ResetImageTable();
    Session().modelName = model;
    PlainTextPane pane;
    // EXPECT rather than ASSERT, because a fatal googletest assertion can stand only in a function
    // returning void and this one returns the package. A failed load is therefore reported here
    // and the function runs on to its return.
    EXPECT_TRUE(LoadImages(pane, ""));
    PlainRoleTree tree;
    FillRoleTree(tree);
    // An empty list leaves the checks FillRoleTree made, which is how callers ask for the model's
    // default choice. It cannot be used to ask for a package with no roles.
    if (!roles.empty()) {
        for (int i = 0; i < tree.ItemCount(); ++i) {
            const RoleCode code = RoleCodeOf(tree.Item(i)->idWord);
            // Sets each item one way or the other, so default checks that are not asked for are
            // cleared. For a KPX-630, whose defaults are 4, 11, 5 and 8, the list {4, 11} keeps
            // the first two and clears 5 and 8. The order of the list has no effect.
            tree.SetChecked(i, std::find(roles.begin(), roles.end(), code) != roles.end());
        }
    }
    // The two calls belong together: the first gives the buffer its size, the second fills it. The
    // checks in the tree must not change between them, or the size would be that of another
    // choice.
    std::vector<uint8_t> package(BuildPackage(tree));
    BuildPackage(tree, package);
    // The role items go only after both BuildPackage calls, since those read the tree that refers
    // to them.
    FreeRoleItems();
    ResetSession();
    ResetImageTable();
    return package;
}

// Collects one string per line in the order the program printed them, so comparing the result with
// a list checks count, order and content at once. A line without the key gives an empty string
// instead of being skipped, which keeps positions aligned. A value that is not a string makes
// nlohmann's value() throw.
std::vector<std::string> Strings(const std::vector<nlohmann::json>& lines, const char* key) {
    std::vector<std::string> values;
    for (const auto& line : lines) values.push_back(line.value(key, ""));
    return values;
}

}  // namespace

TEST(KpxupdateProgram, HelpVersionAndUsageErrorsHaveTheirExitStatuses) {
    const ProgramRun help = RunKpxupdate({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    for (const char* command : {"list", "images", "roles", "plan", "update", "export", "doctor"})
        EXPECT_NE(help.out.find(command), std::string::npos) << command;

    const ProgramRun version = RunKpxupdate({"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    // With start position 0 rfind can match at index 0 alone, so this is a prefix test: it gives 0
    // when the text starts with the program name and npos otherwise, without searching further on.
    EXPECT_EQ(version.out.rfind("kpxupdate ", 0), 0u) << version.out;

    struct UsageCase {
        std::vector<std::string> args;
    };
    // Each row is wrong before any instrument matters: no command, an unknown command, an unknown
    // option, two devices for a plan, and --all together with a named device. Two --device options
    // are not wrong in themselves: update accepts them, as the summary test shows.
    const UsageCase kUsageErrors[] = {
        {{}},
        {{"frobnicate"}},
        {{"list", "--no-such-option"}},
        {{"plan", "--device", "A", "--device", "B"}},
        {{"update", "--all", "--device", "A"}},
    };
    for (const UsageCase& usage : kUsageErrors) {
        const ProgramRun run = RunKpxupdate(usage.args);
        EXPECT_EQ(run.exitStatus, 2) << run.err;
        EXPECT_FALSE(run.err.empty());
    }
}

TEST(KpxupdateProgram, ImagesListsTheSixEmbeddedImages) {
    const ProgramRun text = RunKpxupdate({"images"});
    ASSERT_EQ(text.exitStatus, 0) << text.err;
    for (const char* line : {"UX     2.3.0", "UF     1.3.4", "BF     1.1.3/1.4.3", "PD     0.0.15", "PX     0.0.2",
                             "MC     0.21.106     53411840"})
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;

    const ProgramRun json = RunKpxupdate({"images", "--json"});
    ASSERT_EQ(json.exitStatus, 0) << json.err;
    const auto images = json.JsonLinesOfType("image");
    // The size is asserted fatally because the lines below index into the vector, where an index
    // past the end is undefined. Images are taken by position, so a changed order fails here even
    // if every image is still listed.
    ASSERT_EQ(images.size(), 6u);
    EXPECT_EQ(images[2]["name"], "BF");
    EXPECT_EQ(images[2]["version"], "1.1.3/1.4.3");
    EXPECT_EQ(images[2]["size"], 3408627);
    EXPECT_EQ(images[5]["source"], "built-in");
    const auto store = json.JsonLinesOfType("store");
    ASSERT_EQ(store.size(), 1u);
    EXPECT_TRUE(store[0]["own"]);
    // KPX_VERSION is the version the test was built with, so a store left over from a build of
    // another release is noticed here.
    EXPECT_EQ(store[0]["release"], KPX_VERSION) << "a build's store is of the program's release";
}

// A roll-out names the image store of a release: it is loaded and checked
// as the program's own, and a damaged one is refused before any instrument
// is touched, never replaced by the program's own.
TEST(KpxupdateProgram, AnotherImageStoreIsCheckedAsTheOwnOne) {
    ScratchFolder folder;
    const std::string own = std::filesystem::path(KPXUPDATE_PROGRAM).parent_path() / "kpximages.bin";
    const std::string other = folder / "release.bin";
    std::filesystem::copy_file(own, other);
    const std::string damaged = folder / "damaged.bin";
    std::filesystem::copy_file(own, damaged);
    // Cutting 4096 bytes off the end leaves a file that still begins exactly like a whole store. A
    // check that looked at the beginning alone would accept it.
    std::filesystem::resize_file(damaged, std::filesystem::file_size(own) - 4096);

    // The store is named in two ways, by option and by environment variable. The empty entry
    // stands for the second: its arguments stay "images --json" and KPX_IMAGES carries the path.
    // The first entry spells out its type because the loop deduces the element type of the braced
    // list from it, and a bare {} gives none.
    for (const std::vector<std::string>& way : {std::vector<std::string>{"--images", other}, {}}) {
        std::vector<std::string> args = {"images", "--json"};
        args.insert(args.end(), way.begin(), way.end());
        const ProgramRun run = RunKpxupdate(args, way.empty() ? std::vector<std::string>{"KPX_IMAGES=" + other}
                                                              : std::vector<std::string>{});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        const auto store = run.JsonLinesOfType("store");
        ASSERT_EQ(store.size(), 1u);
        EXPECT_EQ(store[0]["path"], other);
        EXPECT_FALSE(store[0]["own"]);
        // The source of an image is the path of the store it came from; for the program's own
        // store the same field reads "built-in". at(0) throws on an empty list, where plain
        // indexing would be undefined.
        EXPECT_EQ(run.JsonLinesOfType("image").at(0)["source"], other);
    }
    const ProgramRun text = RunKpxupdate({"images", "--images", other});
    // KPX_VERSION is joined to the text at compile time, so it has to be a string literal macro.
    // The copied store keeps the release of the original, although its file has another name.
    EXPECT_NE(text.out.find("Image store: " + other + " (release " KPX_VERSION ")"), std::string::npos) << text.out;

    ScratchFolder stateFolder;
    const std::vector<std::string> environment = {kOne630, kVirtualTime, "KPX_SIM_STATE=" + (stateFolder / "state")};
    // The same refusal is expected from a command that reads the store alone, from a single update
    // and from update --all. The status is 1 for all three: a damaged store stops the whole run,
    // unlike an instrument that is passed over, which gives 3.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"images", "--images", damaged},
                                                 {"update", "--yes", "--images", damaged},
                                                 {"update", "--all", "--yes", "--images", damaged}}) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const ProgramRun run = RunKpxupdate(args, environment);
        EXPECT_EQ(run.exitStatus, 1) << run.out;
        EXPECT_NE(run.err.find("The image store " + damaged + " is damaged"), std::string::npos) << run.err;
        // A job prints a line beginning "Part " for a module it writes, so the absence of that
        // text is how these tests tell that no job wrote anything.
        EXPECT_EQ(run.out.find("Part "), std::string::npos) << "nothing was written";
    }
}

// In text mode the message goes to stderr and stdout stays empty, so a script that collects stdout
// gets no half answer. With --json an error line is printed on stdout as well, which a later test
// covers.
TEST(KpxupdateProgram, APackageFileThatCannotBeReadIsAFailureNamingIt) {
    const ProgramRun run = RunKpxupdate({"images", "--package", "/nonexistent/main.rbf"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.err.find("/nonexistent/main.rbf"), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty());
}

TEST(KpxupdateProgram, RolesOfTheMainModelCarryTheDefaultChoice) {
    const ProgramRun text = RunKpxupdate({"roles", "KPX-630"});
    ASSERT_EQ(text.exitStatus, 0) << text.err;
    EXPECT_NE(text.out.find("4     [x]  DisplayPort Reference Sink (SST, HDCP 2.3)"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("3     [ ]  DisplayPort Reference Source (MST \u2013 2 streams, HDCP 2.3)"),
              std::string::npos)
        << text.out;

    const ProgramRun json = RunKpxupdate({"roles", "KPX-630", "--json"});
    ASSERT_EQ(json.exitStatus, 0) << json.err;
    const auto roles = json.JsonLinesOfType("role");
    // Both lists are gathered in the order printed. The codes are expected as 4, 3, 11, 5, 8, 2,
    // which is the order of the role rows and not a numeric one, so sorting the rows would break
    // the comparison.
    std::vector<int> codes;
    std::vector<int> checked;
    for (const auto& role : roles) {
        codes.push_back(role["code"]);
        if (role["checked"]) checked.push_back(role["code"]);
        EXPECT_EQ(role["model"], "KPX-630");
    }
    EXPECT_EQ(codes, (std::vector<int>{4, 3, 11, 5, 8, 2}));
    // Four roles are checked by default, which is also the most that can be chosen. Adding one to
    // the default choice is therefore refused, as the tests of --roles with five codes show.
    EXPECT_EQ(checked, (std::vector<int>{4, 11, 5, 8}));
}

TEST(KpxupdateProgram, DoctorOnASimulatedBusFindsTheInstruments) {
    const ProgramRun run = RunKpxupdate(
        {"doctor", "--json"}, {"KPX_SIMULATOR=KPX-630@A1B2C3D4", kVirtualTime, "KPX_LOG_CONFIG=/nonexistent/log.toml"});
    const auto checks = run.JsonLinesOfType("check");
    ASSERT_FALSE(checks.empty()) << run.err;
    // The checks below sit inside a condition and would pass unseen if the instruments line were
    // missing. The flag turns a missing line into a failure.
    bool sawInstruments = false;
    for (const auto& check : checks) {
        if (check["check"] == "instruments") {
            sawInstruments = true;
            EXPECT_TRUE(check["ok"]);
            EXPECT_NE(check["text"].get<std::string>().find("KPX-630 [A1B2C3D4]"), std::string::npos);
        }
        if (check["check"] == "header-files") {
            EXPECT_TRUE(check["ok"]) << "the build puts both header files beside the program";
        }
        // A log configuration named in the environment must exist.
        if (check["check"] == "log-config") {
            EXPECT_FALSE(check["ok"]);
        }
    }
    EXPECT_TRUE(sawInstruments);
    // The bus itself is in order, yet the status is 1, because the log configuration named in the
    // environment does not exist. One failed check is enough for the whole run.
    EXPECT_EQ(run.exitStatus, 1);
}

TEST(KpxupdateProgram, ListShowsEveryInstrumentWithItsState) {
    const ProgramRun one = RunKpxupdate({"list"}, {kOne630, kVirtualTime});
    ASSERT_EQ(one.exitStatus, 0) << one.err;
    // The table is compared as a whole, so column widths, the heading and the final newline are
    // part of what scripts may rely on.
    EXPECT_EQ(one.out, "serial    state  port  label\nA1B2C3D4  ready  1-1   KPX-630 [A1B2C3D4]\n");

    const ProgramRun two = RunKpxupdate({"list", "--json"}, {kTwo, kVirtualTime});
    ASSERT_EQ(two.exitStatus, 0) << two.err;
    const auto devices = two.JsonLinesOfType("device");
    EXPECT_EQ(Strings(devices, "label"), (std::vector<std::string>{"KPX-630 [A1B2C3D4]", "KPX-655 [B2C3D4E5]"}));
    EXPECT_EQ(Strings(devices, "state"), (std::vector<std::string>{"ready", "ready"}));

    // Another program holds the KPX-655.
    CAutoLock held("B2C3D4E5");
    ASSERT_TRUE(held.Held());
    const ProgramRun inUse = RunKpxupdate({"list", "--json"}, {kTwo, kVirtualTime});
    const auto listed = inUse.JsonLinesOfType("device");
    EXPECT_EQ(Strings(listed, "label"), (std::vector<std::string>{"KPX-630 [A1B2C3D4]", "< in use > [B2C3D4E5]"}));
    EXPECT_EQ(Strings(listed, "state"), (std::vector<std::string>{"ready", "in-use"}));
    // The model gives way to "< in use >" in the label, but the serial is still reported, so a
    // script can tell which instrument is held.
    EXPECT_EQ(Strings(listed, "serial"), (std::vector<std::string>{"A1B2C3D4", "B2C3D4E5"}));

    // KPX_SIMULATOR takes either MODEL@SERIAL items or the path of a profile file. A path that
    // cannot be read is a failure naming it, not a bus without instruments.
    const ProgramRun none = RunKpxupdate({"list"}, {"KPX_SIMULATOR=/nonexistent/profile.toml"});
    EXPECT_EQ(none.exitStatus, 1);
    EXPECT_NE(none.err.find("/nonexistent/profile.toml"), std::string::npos) << none.err;
}

TEST(KpxupdateProgram, PlanOfAKpx630ProposesEveryOutOfDateModuleAndKeepsItsRoles) {
    const ProgramRun run = RunKpxupdate({"plan", "--json"}, {kOne630, kVirtualTime});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const auto modules = run.JsonLinesOfType("module");
    // A KPX-630 has four of the six image kinds: PD and PX are in the store but do not belong in
    // its plan. The rows run from UX to MC, with the main package last.
    EXPECT_EQ(Strings(modules, "module"), (std::vector<std::string>{"UX", "UF", "BF", "MC"}));
    EXPECT_EQ(Strings(modules, "new"), (std::vector<std::string>{"2.3.0", "1.3.4", "1.1.3/1.4.3", "0.21.106"}));
    EXPECT_EQ(Strings(modules, "comment"), std::vector<std::string>(4, "To be updated"));
    for (const auto& module : modules) EXPECT_TRUE(module["checked"]);
    std::vector<int> checkedRoles;
    for (const auto& role : run.JsonLinesOfType("role"))
        if (role["checked"]) checkedRoles.push_back(role["code"]);
    EXPECT_EQ(checkedRoles, (std::vector<int>{4, 11, 5, 8}));
    ASSERT_EQ(run.JsonLinesOfType("device").size(), 1u);
    EXPECT_EQ(run.JsonLinesOfType("device")[0]["label"], "KPX-630 [A1B2C3D4]");

    // The serial is given in lower case and still selects A1B2C3D4 out of two instruments. Model
    // names are matched exactly, as a later test checks.
    const ProgramRun text = RunKpxupdate({"plan", "--device", "a1b2c3d4"}, {kTwo, kVirtualTime});
    ASSERT_EQ(text.exitStatus, 0) << text.err;
    // The new version stands before the installed one: 1.1.3/1.4.3 is to replace 1.1.2/1.4.2. BF
    // carries two versions in one field, joined by a slash.
    EXPECT_NE(text.out.find("[x]  BF      1.1.3/1.4.3  1.1.2/1.4.2  To be updated"), std::string::npos) << text.out;
}

// The model is what the instrument names itself, never a part of its label:
// a serial that holds a model name changes nothing.
TEST(KpxupdateProgram, ASerialThatHoldsAModelNameIsPlannedAndUpdatedAsItsRealModel) {
    struct Case {
        const char* simulator;
        std::vector<std::string> modules;
        const char* mcNew;  // the main package's new version
        size_t roles;       // rows of the roles plan
    };
    // Each serial holds the beginning or the whole of another model's name. A search of the label
    // "KPX-710 [KPX-6301]" for model names would also find KPX-630 and plan UX, UF, BF and MC with
    // six roles, where the real model has one module, Main, and no role rows.
    const Case kCases[] = {
        {"KPX_SIMULATOR=KPX-630@AKPX-8AB", {"UX", "UF", "BF", "MC"}, "0.21.106", 6},
        {"KPX_SIMULATOR=KPX-630@KPX-7ABC", {"UX", "UF", "BF", "MC"}, "0.21.106", 6},
        {"KPX_SIMULATOR=KPX-710@KPX-6301", {"Main"}, "0.2.6/1.9.36", 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.simulator);
        const ProgramRun plan = RunKpxupdate({"plan", "--json"}, {c.simulator, kVirtualTime});
        ASSERT_EQ(plan.exitStatus, 0) << plan.out << plan.err;
        const auto modules = plan.JsonLinesOfType("module");
        EXPECT_EQ(Strings(modules, "module"), c.modules);
        // back() on an empty vector is undefined, hence the fatal check first. The last row is the
        // main package for both families, whether it is named MC or Main.
        ASSERT_FALSE(modules.empty());
        EXPECT_EQ(modules.back()["new"], c.mcNew);
        EXPECT_EQ(plan.JsonLinesOfType("role").size(), c.roles);
    }
    // The plan alone would not show which model the job works with, so the first serial is taken
    // through a whole update too. The report after the job must list MC, a module name the KPX-710
    // plan does not have.
    const ProgramRun update = RunKpxupdate({"update", "--yes"}, {"KPX_SIMULATOR=KPX-630@AKPX-8AB", kVirtualTime});
    EXPECT_EQ(update.exitStatus, 0) << update.out << update.err;
    EXPECT_NE(update.out.find("MC 0.21.106 [No update needed]"), std::string::npos) << update.out;
    EXPECT_EQ(LastLine(update.out), "SUCCESS");
}

// The plan is shown as the job runs it: --modules is applied first.
TEST(KpxupdateProgram, ModulesChosenOnTheCommandLineAreThePlanShown) {
    const ProgramRun json = RunKpxupdate({"update", "--modules", "UX", "--yes", "--json"}, {kOne630, kVirtualTime});
    EXPECT_EQ(json.exitStatus, 0) << json.out << json.err;
    std::vector<std::string> checked;
    // Joins name and mark into one string for a row, such as "UX x" for a checked row and "UF -"
    // for an unchecked one. Comparing the list then shows that the other modules are still listed,
    // only without their check.
    for (const auto& module : json.JsonLinesOfType("module"))
        checked.push_back(module.value("module", "") + (module.value("checked", false) ? " x" : " -"));
    EXPECT_EQ(checked, (std::vector<std::string>{"UX x", "UF -", "BF -", "MC -"}));
    const auto results = json.JsonLinesOfType("result");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(PlannedModules(results[0]), nlohmann::json({"UX"}));
    EXPECT_EQ(DoneModules(results[0]), nlohmann::json({"UX"}));

    const ProgramRun text = RunKpxupdate({"update", "--modules", "UX", "--yes"}, {kOne630, kVirtualTime});
    EXPECT_NE(text.out.find("[x]  UX"), std::string::npos) << text.out;
    for (const char* module : {"[ ]  UF", "[ ]  BF", "[ ]  MC"})
        EXPECT_NE(text.out.find(module), std::string::npos) << module << "\n" << text.out;
}

// --modules naming a module the instrument runs newer than this program's
// image never takes it back by accident: it is left, and the plan and the
// outcome say so; --allow-older writes it, the plan says "Roll back" and
// the record marks it.
TEST(KpxupdateProgram, ModulesOntoNewerFirmwareWriteOnlyWithAllowOlder) {
    struct Case {
        bool allowOlder;
        const char* comment;
        bool checked;
        const char* uxAfter;
    };
    // The instrument runs UX 2.4.0 and the image is 2.3.0. Without the option the row stays
    // unchecked and 2.4.0 remains; with it the row is checked and 2.3.0 is what the record and the
    // instrument show afterwards.
    constexpr Case kCases[] = {{false, "Newer installed", false, "2.4.0"}, {true, "Roll back", true, "2.3.0"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.allowOlder ? "--allow-older" : "without --allow-older");
        ScratchFolder folder;
        const std::string profile = folder / "newer.toml";
        // The stream is a temporary, destroyed at the end of this statement, so the profile is
        // flushed and closed before the program opens it. A named stream would still be open,
        // perhaps with its text unwritten, when the run starts.
        std::ofstream(profile) << "[[instrument]]\nmodel = \"KPX-630\"\nserial = \"A1B2C3D4\"\n"
                                  "[instrument.versions]\nux = \"2.4.0\"\n";
        const std::vector<std::string> environment{"KPX_SIMULATOR=" + profile, kVirtualTime,
                                                   "KPX_SIM_STATE=" + folder / "state"};
        std::vector<std::string> args{"update", "--modules", "UX", "--yes", "--json"};
        if (c.allowOlder) args.push_back("--allow-older");
        const ProgramRun run = RunKpxupdate(args, environment);
        // The status is 0 in both cases: leaving a newer module alone is no failure, even when
        // --modules named it. A script has to read the warning to learn that it was left.
        EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
        const auto modules = run.JsonLinesOfType("module");
        ASSERT_FALSE(modules.empty()) << run.out;
        EXPECT_EQ(modules[0]["module"], "UX");
        EXPECT_EQ(modules[0]["comment"], c.comment);
        EXPECT_EQ(modules[0]["checked"], c.checked);
        const auto results = run.JsonLinesOfType("result");
        ASSERT_EQ(results.size(), 1u) << run.out;
        EXPECT_EQ(results[0]["modules"][0]["after"], c.uxAfter) << results[0].dump();
        // The field may be absent, which counts as false, so an ordinary record need not carry it.
        EXPECT_EQ(results[0]["modules"][0].value("rollback", false), c.allowOlder) << results[0].dump();
        // Gathers only the warnings about modules left as they were; other warnings are no concern
        // of this test. With --allow-older the list must be empty, without it there must be
        // exactly one entry with the full text.
        std::vector<std::string> left;
        for (const auto& warning : run.JsonLinesOfType("warning"))
            if (warning.value("text", "").find(" left at ") != std::string::npos) left.push_back(warning["text"]);
        if (c.allowOlder)
            EXPECT_TRUE(left.empty()) << run.out;
        else
            EXPECT_EQ(left, (std::vector<std::string>{"UX left at 2.4.0: the instrument runs a newer version than "
                                                      "2.3.0 (--allow-older writes it)"}));
        // The flash holds what the record says.
        const ProgramRun plan = RunKpxupdate({"plan", "--json"}, environment);
        EXPECT_EQ(plan.JsonLinesOfType("module")[0]["existing"], c.uxAfter) << plan.out;
    }
}

// With HOME pointing nowhere the history cannot be kept: the update says so
// and goes on, and no folder is made from the root down.
TEST(KpxupdateProgram, AHomeThatDoesNotExistKeepsNoHistoryAndMakesNoFolder) {
    const std::string missing = std::filesystem::temp_directory_path() / "kpx-no-such-home" / "user";
    std::error_code ignored;
    // Clears what an earlier run may have left, since the final check is that this folder does not
    // exist. The error code overload keeps a folder that is already absent from throwing.
    std::filesystem::remove_all(std::filesystem::path(missing).parent_path(), ignored);
    const ProgramRun run =
        RunKpxupdate({"update", "--yes"}, {kOne630, kVirtualTime, "HOME=" + missing, "XDG_STATE_HOME="});
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_NE(run.err.find("the update history was not written"), std::string::npos) << run.err;
    // The parent is checked rather than the "user" folder inside it, so that making even the first
    // level of the missing path counts as a failure.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(missing).parent_path()));
}

TEST(KpxupdateProgram, SeveralUsableInstrumentsAndNoneNamedIsAUsageError) {
    // Both commands must refuse to pick an instrument by themselves, even though --yes is given to
    // update. The message has to list the candidates and name the option that chooses, so the
    // caller can repair the command from it.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"plan"}, {"update", "--yes"}}) {
        const ProgramRun run = RunKpxupdate(args, {kTwo, kVirtualTime});
        EXPECT_EQ(run.exitStatus, 2) << args[0];
        EXPECT_NE(run.err.find("KPX-630 [A1B2C3D4]"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("KPX-655 [B2C3D4E5]"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("--device"), std::string::npos) << run.err;
    }
    // A named instrument that is not there, or held by another program, is
    // a failure of its own.
    const ProgramRun missing = RunKpxupdate({"plan", "--device", "FFFFFFFF"}, {kTwo, kVirtualTime});
    EXPECT_EQ(missing.exitStatus, 1);
    // Taken after the run above, so that run fails for the unknown serial alone. From here
    // A1B2C3D4 is held while B2C3D4E5 is free, and the program must fail on the named one instead
    // of turning to the other.
    CAutoLock held("A1B2C3D4");
    const ProgramRun inUse = RunKpxupdate({"plan", "--device", "A1B2C3D4"}, {kTwo, kVirtualTime});
    EXPECT_EQ(inUse.exitStatus, 1);
    EXPECT_NE(inUse.err.find("This device is used by another application."), std::string::npos) << inUse.err;
}

TEST(KpxupdateProgram, ExportWritesThePackageTheFirmwareLayerBuilds) {
    ScratchFolder folder;
    struct ExportCase {
        std::vector<std::string> args;
        std::string model;
        std::vector<RoleCode> roles;
    };
    // The second case gives the roles as 11,4 on the command line and as 4, 11 to the firmware
    // layer. The packages must still be equal, since the choice is a set and its order has no
    // meaning.
    const ExportCase kCases[] = {
        {{"export"}, "KPX-630", {}},
        {{"export", "KPX-630", "--roles", "11,4"}, "KPX-630", {4, 11}},
        {{"export", "KPX-612"}, "KPX-612", {}},
    };
    for (const ExportCase& c : kCases) {
        std::vector<std::string> args = c.args;
        // The path is the same for each case, so the second and third runs find a file already
        // there and have to replace it.
        const std::string path = folder / "out.rbf";
        args.insert(args.end(), {"-o", path, "--json"});
        const ProgramRun run = RunKpxupdate(args);
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        const std::vector<uint8_t> expected = BuiltPackage(c.model, c.roles);
        ASSERT_FALSE(expected.empty());
        // Comparing inside EXPECT_TRUE makes a mismatch report the model and the number of
        // arguments instead of the package bytes. The check above it, that the expected package is
        // not empty, keeps two empty results from counting as equal.
        EXPECT_TRUE(FileBytes(path) == expected) << c.model << " " << c.args.size();
        const auto exported = run.JsonLinesOfType("export");
        ASSERT_EQ(exported.size(), 1u);
        EXPECT_EQ(exported[0]["size"], expected.size());
        EXPECT_EQ(exported[0]["path"], path);
    }

    // Without -o the wizard's proposed name, in the current folder.
    const ProgramRun proposed = RunKpxupdate({"export", "-o", folder / "KPX-630_MC_0_21_106.rbf"});
    EXPECT_EQ(proposed.exitStatus, 0);
}

TEST(KpxupdateProgram, ExportRefusalsNameTheirCause) {
    ScratchFolder folder;
    const std::string unwritable = folder / "no/such/folder/out.rbf";
    const ProgramRun write = RunKpxupdate({"export", "-o", unwritable});
    EXPECT_EQ(write.exitStatus, 1);
    EXPECT_NE(write.err.find(unwritable), std::string::npos) << write.err;

    struct Refusal {
        std::vector<std::string> args;
        int exitStatus;
        const char* text;
    };
    // Status 2 marks a request that is wrong for the model: a role it does not offer, or five
    // roles where four are allowed. Status 1 is for KPX-738, where the request is well formed but
    // there is nothing to export.
    const Refusal kRefusals[] = {
        {{"export", "--roles", "4,6"}, 2, "role 6"},
        {{"export", "--roles", "4,3,11,5,8"}, 2, "Maximum 4 device roles can be selected"},
        {{"export", "KPX-612", "--roles", "8"}, 2, "role 8"},
        {{"export", "KPX-738"}, 1, "nothing to export"},
    };
    for (const Refusal& r : kRefusals) {
        std::vector<std::string> args = r.args;
        args.insert(args.end(), {"-o", folder / "refused.rbf"});
        const ProgramRun run = RunKpxupdate(args);
        EXPECT_EQ(run.exitStatus, r.exitStatus) << r.text;
        EXPECT_NE(run.err.find(r.text), std::string::npos) << run.err;
        // A refusal must leave no file behind, not even an empty one. As each case shares the
        // path, a file made by one would also fail the cases after it.
        EXPECT_FALSE(std::filesystem::exists(folder / "refused.rbf")) << r.text;
    }
}

namespace {

// Writes a simulator profile and returns its path, ready to follow "KPX_SIMULATOR=". The temporary
// stream closes at the end of its statement, so the program reads a complete file. A profile of
// the same name is replaced, which lets a loop reuse one name for each of its cases.
std::string WriteProfile(const ScratchFolder& folder, const std::string& name, const std::string& text) {
    const std::string path = folder / name;
    std::ofstream(path) << text;
    return path;
}

}  // namespace

TEST(KpxupdateProgram, UpdateOfAKpx630EndsInSuccessWithTheInstalledConfiguration) {
    const ProgramRun run = RunKpxupdate({"update", "--yes"}, {kOne630, kVirtualTime});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // The outcome is the last line of stdout. The instructions and the answers given by --yes go
    // to stderr, so they cannot come after it in a captured stdout.
    EXPECT_EQ(LastLine(run.out), "SUCCESS");
    for (const char* line :
         {"Part UX ->UX 2.3.0", "Part MC ->MC 0.21.106", "Closed the device...", "UX 2.3.0 [No update needed]",
          "MC 0.21.106 [No update needed]", "   DisplayPort Reference Sink (SST, HDCP 2.3) [MN1.9.72/MF1.0.22]"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    // The instructions were shown and confirmed by --yes.
    EXPECT_NE(run.err.find("- Power OFF the device."), std::string::npos);
    EXPECT_NE(run.err.find("(--yes: OK)"), std::string::npos);

    // No state folder is given, so the instrument starts out of date again and this run repeats
    // the whole update with the same work to report.
    const ProgramRun json = RunKpxupdate({"update", "--yes", "--json"}, {kOne630, kVirtualTime});
    ASSERT_EQ(json.exitStatus, 0) << json.err;
    const auto results = json.JsonLinesOfType("result");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["outcome"], "success");
    EXPECT_EQ(results[0]["label"], "KPX-630 [A1B2C3D4]");
    EXPECT_EQ(results[0]["serial"], "A1B2C3D4");
    EXPECT_TRUE(results[0]["changed"]);
    EXPECT_EQ(PlannedModules(results[0]), nlohmann::json({"UX", "UF", "BF", "MC"}));
    EXPECT_EQ(DoneModules(results[0]), nlohmann::json({"UX", "UF", "BF", "MC"}));
    // The program runs on virtual time, so the duration it reports is that of the simulated work
    // and not the time the test takes.
    EXPECT_GT(results[0]["seconds"].get<double>(), 60.0) << "virtual seconds of a realistic update";
    const auto prompts = json.JsonLinesOfType("prompt");
    ASSERT_EQ(prompts.size(), 4u);  // the BF confirmation and three power cycles
    EXPECT_EQ(prompts[0]["answer"], "yes");
    EXPECT_EQ(prompts[1]["answer"], "ok");
    const auto progress = json.JsonLinesOfType("progress");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back()["percent"], 100);
    // Sizes are sent padded to whole words, so the count may pass the total.
    EXPECT_GE(progress.back()["bytes"].get<int64_t>(), progress.back()["total"].get<int64_t>());
    ASSERT_EQ(json.JsonLinesOfType("report").size(), 1u);
    EXPECT_FALSE(json.JsonLinesOfType("log").empty());
    EXPECT_FALSE(json.JsonLinesOfType("status").empty());
}

// Each run asks for less than the one before: the full plan needs the BF confirmation and power
// cycles, UX with MC needs a power cycle, and MC alone needs neither. The first two must stop
// before writing, since a question nobody can answer would leave a script waiting.
TEST(KpxupdateProgram, WithoutATerminalOrYesAnUpdateFailsInsteadOfWaiting) {
    // The BF confirmation comes first and cannot be answered.
    const ProgramRun bf = RunKpxupdate({"update"}, {kOne630, kVirtualTime});
    EXPECT_EQ(bf.exitStatus, 1);
    EXPECT_NE(bf.err.find("--yes"), std::string::npos) << bf.err;
    EXPECT_EQ(bf.out.find("Part "), std::string::npos) << "nothing was programmed";

    // Without BF the power cycles are what needs an operator; the job never starts.
    const ProgramRun cycle = RunKpxupdate({"update", "--modules", "UX,MC"}, {kOne630, kVirtualTime});
    EXPECT_EQ(cycle.exitStatus, 1);
    EXPECT_NE(cycle.err.find("power-cycled"), std::string::npos) << cycle.err;
    EXPECT_EQ(cycle.out.find("Part "), std::string::npos);

    // The main package alone needs nobody.
    const ProgramRun alone = RunKpxupdate({"update", "--modules", "MC"}, {kOne630, kVirtualTime});
    EXPECT_EQ(alone.exitStatus, 0) << alone.err;
    EXPECT_EQ(LastLine(alone.out), "SUCCESS");
}

TEST(KpxupdateProgram, AFaultyInstrumentEndsInFailureWithTheJobsError) {
    ScratchFolder folder;
    const std::string profile = WriteProfile(folder, "faulty.toml", kFaulty630Profile);
    const ProgramRun run = RunKpxupdate({"update", "--yes", "--json"}, {"KPX_SIMULATOR=" + profile, kVirtualTime});
    EXPECT_EQ(run.exitStatus, 1);
    const auto results = run.JsonLinesOfType("result");
    ASSERT_EQ(results.size(), 1u);
    // CompletionLine turns the JSON result into the line that text mode prints last, so both forms
    // can be held to the same wording. The second run below checks the text itself.
    EXPECT_EQ(CompletionLine(results[0]), "FAILURE: *** Image upload failed.");
    EXPECT_EQ(results[0]["error"], "*** Image upload failed.");
    EXPECT_EQ(DoneModules(results[0]), nlohmann::json::array()) << "UX was the part that failed";

    const ProgramRun text = RunKpxupdate({"update", "--yes"}, {"KPX_SIMULATOR=" + profile, kVirtualTime});
    EXPECT_EQ(text.exitStatus, 1);
    EXPECT_EQ(LastLine(text.out), "FAILURE: *** Image upload failed.");
}

TEST(KpxupdateProgram, ModulesRolesAndConfigureChooseWhatIsInstalled) {
    ScratchFolder folder;
    const std::vector<std::string> environment = {kOne630, kVirtualTime, "KPX_SIM_STATE=" + (folder / "state")};
    // There is no --yes here. Only the main package is written, which needs no confirmation and no
    // power cycle, so the run gets through without an operator.
    const ProgramRun run = RunKpxupdate({"update", "--modules", "none", "--roles", "4,5", "--json"}, environment);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const auto results = run.JsonLinesOfType("result");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(PlannedModules(results[0]), nlohmann::json({"MC"})) << "roles alone reinstall the main package";
    const std::string report = run.JsonLinesOfType("report").at(0)["text"];
    EXPECT_NE(report.find("   DisplayPort Reference Sink (SST, HDCP 2.3)"), std::string::npos) << report;
    EXPECT_NE(report.find("   HDMI Reference Sink (HDCP 2.3)"), std::string::npos) << report;
    // Both chosen roles, 4 and 5, are sinks. A source role in the report would mean that roles
    // outside the request, such as 3, had been installed too.
    EXPECT_EQ(report.find("Source"), std::string::npos) << report;

    // The next run sees the two roles installed and keeps them.
    const ProgramRun plan = RunKpxupdate({"plan", "--json"}, environment);
    std::vector<int> checked;
    for (const auto& role : plan.JsonLinesOfType("role"))
        if (role["checked"]) checked.push_back(role["code"]);
    EXPECT_EQ(checked, (std::vector<int>{4, 5}));

    struct Refusal {
        std::vector<std::string> args;
        const char* text;
    };
    // PD has an image in the store but is no module of a KPX-630, so naming it is a wrong request
    // and not merely a module with nothing to do. The last row leaves no module and gives no
    // roles; the run above differs from it only in its roles, which brought MC back in.
    const Refusal kRefusals[] = {
        {{"update", "--yes", "--modules", "UX,PD"}, "module PD"},
        {{"update", "--yes", "--roles", "9"}, "role 9"},
        {{"update", "--yes", "--roles", "4,3,11,5,8"}, "Maximum 4 device roles can be selected"},
        {{"update", "--yes", "--modules", "none"}, "No operations selected."},
    };
    for (const Refusal& r : kRefusals) {
        const ProgramRun refused = RunKpxupdate(r.args, environment);
        EXPECT_EQ(refused.exitStatus, 2) << r.text;
        EXPECT_NE(refused.err.find(r.text), std::string::npos) << refused.err;
        EXPECT_EQ(refused.out.find("Part "), std::string::npos) << r.text;
    }
}

TEST(KpxupdateProgram, InstrumentsThatRememberShowWhatTheLastRunLeft) {
    ScratchFolder folder;
    const std::string state = "KPX_SIM_STATE=" + (folder / "state");
    const ProgramRun update = RunKpxupdate({"update", "--yes"}, {kOne630, kVirtualTime, state});
    ASSERT_EQ(update.exitStatus, 0) << update.err;
    const ProgramRun after = RunKpxupdate({"plan", "--json"}, {kOne630, kVirtualTime, state});
    ASSERT_EQ(after.exitStatus, 0) << after.err;
    EXPECT_EQ(Strings(after.JsonLinesOfType("module"), "comment"), std::vector<std::string>(4, "No update needed"));
    // A second update finds every module current. Having nothing to do is success, so a script may
    // repeat the command without treating the repeat as an error.
    const ProgramRun again = RunKpxupdate({"update", "--yes"}, {kOne630, kVirtualTime, state});
    EXPECT_EQ(again.exitStatus, 0);
    EXPECT_NE(again.err.find("No update needed."), std::string::npos) << again.err;

    // A fault stops UF half-written: the next run finds it unfinished.
    ScratchFolder other;
    const std::string otherState = "KPX_SIM_STATE=" + (other / "state");
    const std::string faulty = WriteProfile(other, "faulty.toml", kFaulty630Profile);
    const ProgramRun stopped =
        RunKpxupdate({"update", "--yes", "--modules", "UF,MC"}, {"KPX_SIMULATOR=" + faulty, kVirtualTime, otherState});
    EXPECT_EQ(stopped.exitStatus, 1);
    // This run uses the KPX-630 without faults over the state the faulty one left. The version
    // 0.0.1 therefore comes from the interrupted write, not from the fault itself, and the module
    // is offered again.
    const ProgramRun plan = RunKpxupdate({"plan", "--json"}, {kOne630, kVirtualTime, otherState});
    const auto modules = plan.JsonLinesOfType("module");
    ASSERT_EQ(modules.size(), 4u);
    EXPECT_EQ(modules[1]["module"], "UF");
    EXPECT_EQ(modules[1]["existing"], "0.0.1");
    EXPECT_EQ(modules[1]["comment"], "To be updated");
    EXPECT_TRUE(modules[1]["checked"]);
    // MC comes after UF in the job, so it still has its starting version 0.21.105 even though it
    // was chosen along with UF.
    EXPECT_EQ(modules[3]["existing"], "0.21.105") << "MC was never reached";
}

TEST(KpxupdateProgram, UpdateAllRunsEveryInstrumentAndSummarises) {
    ScratchFolder folder;
    // The fault is in the last of three instruments and strikes after 100000 bytes of data. Two
    // successes and one failure make the counts differ, so a mix-up of updated and failed would
    // show in the total.
    const std::string profile = WriteProfile(folder, "three.toml", R"(
[[instrument]]
model = "KPX-630"
serial = "A1B2C3D4"
[[instrument]]
model = "KPX-655"
serial = "B2C3D4E5"
[[instrument]]
model = "KPX-630"
serial = "C3D4E5F6"
[instrument.faults]
error = { at = "data", after_bytes = 100000, code = 5 }
)");
    const std::vector<std::string> environment = {"KPX_SIMULATOR=" + profile, kVirtualTime};
    const ProgramRun run = RunKpxupdate({"update", "--all", "--yes", "--json"}, environment);
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    const auto summary = run.JsonLinesOfType("summary");
    ASSERT_EQ(summary.size(), 3u);
    EXPECT_EQ(Strings(summary, "device"),
              (std::vector<std::string>{"KPX-630 [A1B2C3D4]", "KPX-655 [B2C3D4E5]", "KPX-630 [C3D4E5F6]"}));
    // The failure of one instrument leaves the others their own outcome, but the run as a whole
    // ends with status 1.
    EXPECT_EQ(Strings(summary, "outcome"),
              (std::vector<std::string>{"SUCCESS", "SUCCESS", "FAILURE: *** Image upload failed."}));
    // The KPX-655 has a fifth module, PD, between BF and MC. Its list shows that modules are
    // chosen for each instrument by its own model.
    EXPECT_EQ(summary[1]["done"], nlohmann::json({"UX", "UF", "BF", "PD", "MC"}));
    // Every event names its instrument; the total counts them all.
    for (const auto& line : run.JsonLines()) {
        if (line["type"] != "total") {
            EXPECT_TRUE(line.contains("device")) << line.dump();
        }
    }
    const auto total = run.JsonLinesOfType("total");
    ASSERT_EQ(total.size(), 1u);
    EXPECT_EQ(total[0]["updated"], 2);
    EXPECT_EQ(total[0]["failed"], 1);

    // update takes --device more than once and then behaves like a run over several instruments,
    // with a summary at the end. Without a state folder A1B2C3D4 is out of date again, so it is
    // written a second time.
    const ProgramRun text =
        RunKpxupdate({"update", "--device", "A1B2C3D4", "--device", "C3D4E5F6", "--yes"}, environment);
    EXPECT_EQ(text.exitStatus, 1);
    // With several instruments each line of a job carries the label in brackets. The label has
    // brackets of its own, which explains the doubled ones.
    EXPECT_NE(text.out.find("[KPX-630 [A1B2C3D4]] Part UX ->UX 2.3.0"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("device              modules done     time     outcome"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("KPX-630 [A1B2C3D4]  4/4 UX UF BF MC  "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("SUCCESS\n"), std::string::npos) << text.out;
    // "0/4" is padded to the width of "4/4 UX UF BF MC" in the row above, which keeps the time
    // column in line when no module was done.
    EXPECT_NE(text.out.find("KPX-630 [C3D4E5F6]  0/4              "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("FAILURE: *** Image upload failed.\n"), std::string::npos) << text.out;
    // The opening bracket matters: it is the prefix of a job line, so the check shows that the
    // instrument that was not named had no output of its own.
    EXPECT_EQ(text.out.find("[KPX-655"), std::string::npos);
    EXPECT_NE(text.out.find("\n1 of 2 updated, 1 failed\n"), std::string::npos) << text.out;

    // An instrument another program holds is passed over, never waited on.
    // The run then did not update every instrument, and says so in its exit
    // status.
    CAutoLock held("C3D4E5F6");
    // As a holder does: a look leaves the holder's text alone.
    held.NameHolder();
    const ProgramRun passed = RunKpxupdate({"update", "--all", "--yes", "--json"}, environment);
    // The held instrument is the one with the fault. It is not reached, so no failure is left to
    // give status 1, and the two successes with one passed over give 3.
    EXPECT_EQ(passed.exitStatus, 3) << passed.err;
    const auto passedSummary = passed.JsonLinesOfType("summary");
    ASSERT_EQ(passedSummary.size(), 3u);
    // The holder named: this test's own process.
    const std::string holder = "in use by cli_test (process " + std::to_string(getpid()) + ", account ";
    EXPECT_EQ(passedSummary[2]["outcome"].get<std::string>().rfind("not updated: " + holder, 0), 0u)
        << passedSummary[2].dump();

    // Nothing updated at all is no success.
    const ProgramRun none =
        RunKpxupdate({"update", "--all", "--yes"}, {"KPX_SIMULATOR=KPX-630@C3D4E5F6", kVirtualTime});
    EXPECT_EQ(none.exitStatus, 3);
    EXPECT_NE(none.out.find("not updated: " + holder), std::string::npos) << none.out;
}

TEST(KpxupdateProgram, OnATerminalTheOperatorAnswers) {
    // "n" to the BF confirmation: nothing is programmed.
    const ProgramRun declined = RunKpxupdateOnTerminal({"update"}, {kOne630, kVirtualTime}, "n\n");
    EXPECT_EQ(declined.exitStatus, 1);
    EXPECT_NE(declined.out.find("Are you sure?"), std::string::npos) << declined.out;
    EXPECT_NE(declined.out.find("the update of BF was not confirmed"), std::string::npos) << declined.out;
    EXPECT_EQ(declined.out.find("Part "), std::string::npos);

    // Yes to BF, then Enter after each of the three power cycles.
    const TypedWhenShown enter = {"Press Enter when done.", "\n"};
    const ProgramRun confirmed =
        RunKpxupdateOnTerminal({"update"}, {kOne630, kVirtualTime}, "y\n", {enter, enter, enter});
    EXPECT_EQ(confirmed.exitStatus, 0) << confirmed.out;
    EXPECT_NE(confirmed.out.find("Press Enter when done."), std::string::npos);
    EXPECT_NE(confirmed.out.find("% "), std::string::npos) << "a progress bar on the terminal";
    EXPECT_NE(confirmed.out.find("SUCCESS"), std::string::npos);

    // Enter pressed while UX is being written answers nothing: the power
    // cycle is asked for afresh, and end of input there confirms nothing.
    const ProgramRun early = RunKpxupdateOnTerminal({"update", "--modules", "UX,UF"}, {kOne630, kVirtualTime},
                                                    "\n\n\n", {{"Press Enter when done.", "\x04"}});
    EXPECT_EQ(early.exitStatus, 1) << early.out;
    EXPECT_NE(early.out.find("*** Fatal error: the device was not power-cycled."), std::string::npos) << early.out;
    EXPECT_EQ(early.out.find("Part UF"), std::string::npos) << early.out;
}

namespace {

// Every file under `folder` with its bytes, so a run that must write
// nothing can be compared with the state before it.
std::map<std::string, std::vector<uint8_t>> Snapshot(const std::string& folder) {
    // Keyed by path in a sorted map, so two snapshots compare equal whatever order the folder was
    // walked in. Only regular files are recorded; an empty folder added or removed makes no
    // difference.
    std::map<std::string, std::vector<uint8_t>> files;
    std::error_code ignored;
    // With the error code a folder that does not exist gives an empty map instead of an exception.
    // Two such maps would be equal, so a caller has to check that its first snapshot holds
    // something.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored))
        if (entry.is_regular_file()) files[entry.path().string()] = FileBytes(entry.path().string());
    return files;
}

}  // namespace

TEST(KpxupdateProgram, APackageThatIsNoLoadableRegularFileIsRefusedBeforeAnyInstrumentIsTouched) {
    ScratchFolder folder;
    const std::string state = folder / "state";
    const std::vector<std::string> environment = {"KPX_SIMULATOR=KPX-738@C7C3C8C1", kVirtualTime,
                                                  "KPX_SIM_STATE=" + state};
    // The instrument remembers a first update (its header file and PX).
    const ProgramRun first = RunKpxupdate({"update", "--yes"}, environment);
    ASSERT_EQ(first.exitStatus, 0) << first.err;
    const auto before = Snapshot(state);
    ASSERT_FALSE(before.empty());

    const std::string fifo = folder / "package.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(folder / "package.rbf");
    struct BadPackage {
        std::string path;
        const char* why;
    };
    // Each of these can be opened or named like a package and yet is none: the FIFO would wait for
    // a writer, /dev/zero has no end, and the folder bears a package's usual extension. The type
    // has to be checked before reading.
    const BadPackage kPackages[] = {
        {fifo, "is not a regular file"},  // would block an open for reading until a writer came
        {"/dev/zero", "is not a regular file"},
        {folder / "package.rbf", "is a directory"},
    };
    // The package is checked in the same way for a single update, a plan and update --all. All
    // three end in status 1, since the package is wrong for the whole run and not for one
    // instrument.
    const std::vector<std::string> kCommands[] = {{"update", "--yes"}, {"plan"}, {"update", "--all", "--yes"}};
    for (const BadPackage& package : kPackages) {
        for (const std::vector<std::string>& command : kCommands) {
            SCOPED_TRACE(package.path + " " + command.back());
            std::vector<std::string> args = command;
            args.insert(args.end(), {"--package", package.path, "--json"});
            const ProgramRun run = RunKpxupdate(args, environment);
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_NE(run.err.find(package.path + " " + package.why), std::string::npos) << run.err;
            EXPECT_TRUE(run.JsonLinesOfType("log").empty()) << "no job";
            EXPECT_TRUE(run.JsonLinesOfType("device").empty()) << "no instrument chosen";
            // Comparing the bytes catches a write that the output does not mention, which the
            // checks for log and device lines could not show.
            EXPECT_TRUE(Snapshot(state) == before) << "the instrument's flash is as it was";
        }
    }
    // A script still learns the outcome of a single update from its result.
    const ProgramRun update = RunKpxupdate({"update", "--yes", "--package", "/dev/zero", "--json"}, environment);
    ASSERT_FALSE(update.JsonLines().empty());
    EXPECT_EQ(update.JsonLines().back()["type"], "result");
    EXPECT_EQ(update.JsonLines().back()["outcome"], "failure");
}

TEST(KpxupdateProgram, AModuleThatCouldNotBeReadIsShownAndNeverEndsInSuccess) {
    ScratchFolder folder;
    struct Case {
        const char* name;
        const char* profile;
        std::vector<std::string> extraArgs;
        int exitStatus;
        const char* outcome;  // the last line
    };
    // The plan's first FIFO read is the main package's version: it fails
    // once, so the plan leaves MC unchecked and the job passes it over.
    constexpr char kUnreadableMc[] = R"(
[[instrument]]
model = "KPX-630"
serial = "A1B2C3D4"
[instrument.faults]
fifo_over_announce = { count = 1, words = 4 }
)";
    constexpr char kUxReadsZero[] = R"(
[[instrument]]
model = "KPX-630"
serial = "A1B2C3D4"
[instrument.faults]
register0_zero_after_reboot_ms = 600000
)";
    // Every module current but MC, which cannot be read in the plan: the
    // plan has nothing to do.
    constexpr char kOnlyMcOld[] = R"(
[[instrument]]
model = "KPX-630"
serial = "A1B2C3D4"
[instrument.versions]
ux = "2.3.0"
uf = "1.3.4"
fpga = "1.1.3"
fpga_second = "1.4.3"
[instrument.faults]
fifo_over_announce = { count = 1, words = 4 }
)";
    // The reading fails once, in the plan; afterwards MC answers 0.21.105, older than 0.21.106, so
    // an update that passed it over ends in failure. Leaving MC out with --modules makes the same
    // old version acceptable, since the operator chose it. Naming MC writes it in spite of the
    // failed reading. In the last case there was nothing to write, yet the old MC still rules out
    // success.
    const Case kCases[] = {
        {"MC unreadable in the plan",
         kUnreadableMc,
         {},
         1,
         "FAILURE: module MC reads 0.21.105, older than its new image 0.21.106"},
        {"MC left out by the operator", kUnreadableMc, {"--modules", "UX,UF,BF"}, 0, "SUCCESS"},
        {"MC named by the operator", kUnreadableMc, {"--modules", "UX,UF,BF,MC"}, 0, "SUCCESS"},
        // The power cycle after UX is not proven: nothing more is written.
        {"UX reads 0 after the job",
         kUxReadsZero,
         {},
         1,
         "FAILURE: *** Fatal error: after the power cycle UX reports no version (its version register reads 0), "
         "not the 2.3.0 just written. Power the device off and on, then run the update again."},
        {"nothing to do but MC unreadable",
         kOnlyMcOld,
         {},
         1,
         "FAILURE: module MC reads 0.21.105, older than its new image 0.21.106"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string profile = WriteProfile(folder, "unreadable.toml", c.profile);
        std::vector<std::string> args = {"update", "--yes"};
        args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
        const ProgramRun text = RunKpxupdate(args, {"KPX_SIMULATOR=" + profile, kVirtualTime});
        EXPECT_EQ(text.exitStatus, c.exitStatus) << text.out << text.err;
        EXPECT_EQ(LastLine(text.out), c.outcome) << text.out;

        // The same arguments run again with --json added. No state folder is given, so the single
        // fault is there again and both forms can be held to one outcome.
        args.push_back("--json");
        const ProgramRun json = RunKpxupdate(args, {"KPX_SIMULATOR=" + profile, kVirtualTime});
        EXPECT_EQ(json.exitStatus, c.exitStatus);
        const auto results = json.JsonLinesOfType("result");
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(CompletionLine(results[0]), c.outcome);
        // The plan comes before the job, as the modules page shows it.
        const auto modules = json.JsonLinesOfType("module");
        // MC has its row in the plan even when its version could not be read. An unreadable module
        // is shown unchecked and not dropped.
        EXPECT_EQ(Strings(modules, "module"), (std::vector<std::string>{"UX", "UF", "BF", "MC"}));
    }

    // The operator sees the row the wizard shows, before anything is written.
    const std::string profile = WriteProfile(folder, "unreadable.toml", kUnreadableMc);
    const ProgramRun run = RunKpxupdate({"update", "--yes"}, {"KPX_SIMULATOR=" + profile, kVirtualTime});
    // The row holds the new version, the error text in place of the installed version, and the
    // comment. The position is kept so that the next check can show it was printed before the
    // first module was written.
    const size_t row = run.out.find(
        "[ ]  MC      0.21.106     The device cannot enter ISP mode. Power cycle the device.  "
        "Error reading version");
    EXPECT_NE(row, std::string::npos) << run.out;
    EXPECT_LT(row, run.out.find("Part UX")) << run.out;
}

TEST(KpxupdateProgram, NamesAreTheOnesAScriptCanRelyOn) {
    ScratchFolder folder;
    // A model name is the catalogue's, exactly; nothing is written for another.
    const std::string out = folder / "out.rbf";
    // Covers lower case, an unknown number and a trailing space. The last shows that names are not
    // trimmed, and the quotes in the message make the stray space visible.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"export", "kpx-630", "-o", out},
                                                 {"export", "KPX-999", "-o", out, "--json"},
                                                 {"roles", "kpx-630"},
                                                 {"roles", "KPX-630 "}}) {
        const ProgramRun run = RunKpxupdate(args);
        EXPECT_EQ(run.exitStatus, 2) << args[1];
        EXPECT_NE(run.err.find("unknown model \"" + args[1] + "\"; known models: KPX-630, KPX-612, KPX-655"),
                  std::string::npos)
            << run.err;
        // With --json the error is a line on stdout too, and nothing else is.
        const bool json = args.back() == "--json";
        EXPECT_EQ(run.out.empty(), !json) << run.out;
        if (json) {
            // Equal counts mean that each line on stdout is an error line, without listing the
            // other types that must not appear.
            EXPECT_EQ(run.JsonLinesOfType("error").size(), run.JsonLines().size()) << run.out;
        }
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    for (const char* model : {"KPX-612", "KPX-738"}) EXPECT_EQ(RunKpxupdate({"roles", model}).exitStatus, 0) << model;

    // The modules page's device line, as the page shows it: an HDMI-group
    // instrument whose firmware is too old for this program has no row.
    const std::string old736 = WriteProfile(folder, "kpx736.toml", R"(
[[instrument]]
model = "KPX-736"
serial = "B7B3B6B1"
[instrument.versions]
fpga = "0.2.4"
)");
    // An instrument that cannot be updated is still a valid subject for a plan, so the status is 0
    // and the first line says what is wrong.
    const ProgramRun plan = RunKpxupdate({"plan"}, {"KPX_SIMULATOR=" + old736, kVirtualTime});
    ASSERT_EQ(plan.exitStatus, 0) << plan.err;
    EXPECT_EQ(plan.out.rfind("Selected device: KPX-736 [B7B3B6B1] - cannot be updated!\n", 0), 0u) << plan.out;

    // One name per module in both lists of a series-7 result.
    const ProgramRun series7 =
        RunKpxupdate({"update", "--yes", "--json"}, {"KPX_SIMULATOR=KPX-738@C7C3C8C1", kVirtualTime});
    ASSERT_EQ(series7.exitStatus, 0) << series7.err;
    const auto results = series7.JsonLinesOfType("result");
    ASSERT_EQ(results.size(), 1u);
    // The main package of this series is called Main, not MC. The planned and the done list must
    // use the same names, so that a script can compare them without a table of its own.
    EXPECT_EQ(PlannedModules(results[0]), nlohmann::json({"PX", "Main"}));
    EXPECT_EQ(DoneModules(results[0]), nlohmann::json({"PX", "Main"}));

    // A failure before the job still ends with the result line.
    const std::vector<std::string> kEarlyFailures[] = {
        {"update", "--json", "--device", "FFFFFFFF"},
        {"update", "--json", "--yes", "--modules", "UX,,MC"},
        {"update", "--json", "--yes", "--modules", "none"},
        {"update", "--json", "--yes", "--package", "/nonexistent/main.rbf"},
    };
    for (const std::vector<std::string>& args : kEarlyFailures) {
        const ProgramRun run = RunKpxupdate(args, {kOne630, kVirtualTime});
        EXPECT_NE(run.exitStatus, 0) << args.back();
        const auto lines = run.JsonLines();
        ASSERT_FALSE(lines.empty()) << args.back();
        EXPECT_EQ(lines.back()["type"], "result") << args.back();
        EXPECT_EQ(lines.back()["outcome"], "failure") << args.back();
        EXPECT_EQ(run.JsonLinesOfType("result").size(), 1u) << args.back();
    }
}

// A package file is for series-7 and series-8 instruments: a KPX-630 is named
// with that reason, whether it was the only one or named, and is left alone.
TEST(KpxupdateProgram, APackageOnAnInstrumentItCannotServeSaysWhichAndWhy) {
    ScratchFolder folder;
    const std::string package = folder / "main.rbf";
    // The package is a real one exported by the program, so what is refused is its use on this
    // instrument and not the file itself.
    ASSERT_EQ(RunKpxupdate({"export", "-o", package}).exitStatus, 0);
    constexpr char kReason[] =
        "--package names a package file, which is for series-7 and series-8 instruments only; update it without "
        "--package";
    struct Case {
        std::vector<std::string> args;
        std::string text;
        int exitStatus;  // update --all: the instrument was passed over
    };
    // With one instrument in question the refusal is a failure, status 1, whether it was found or
    // named by serial. With --all it counts as passed over and gives 3, with "not updated" for an
    // update and "not read" for a plan.
    const Case kCases[] = {
        {{"plan", "--package", package},
         std::string("No attached instrument can be updated here:\n  KPX-630 [A1B2C3D4]  (unsupported: ") + kReason +
             ")\n",
         1},
        {{"update", "--yes", "--package", package},
         std::string("No attached instrument can be updated here:\n  KPX-630 [A1B2C3D4]  (unsupported: ") + kReason +
             ")\n",
         1},
        {{"update", "--yes", "--device", "a1b2c3d4", "--package", package},
         std::string("KPX-630 [A1B2C3D4] cannot be updated here: ") + kReason + "\n", 1},
        {{"update", "--all", "--yes", "--package", package}, std::string("not updated: ") + kReason, 3},
        {{"plan", "--all", "--package", package}, std::string("not read: ") + kReason, 3},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.args[1]);
        const ProgramRun run = RunKpxupdate(c.args, {kOne630, kVirtualTime});
        EXPECT_EQ(run.exitStatus, c.exitStatus);
        // A single update or plan reports the refusal as an error, while --all puts it in the
        // summary. The two streams are joined so that one check serves both.
        EXPECT_NE((run.out + run.err).find(c.text), std::string::npos) << run.out << run.err;
        EXPECT_EQ(run.err.find("No KPX devices found"), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("Part "), std::string::npos) << "no job";
    }
}

// With --json a script that reads only stdout sees every error as an error
// line: refusals of every command, a support bundle that cannot be written,
// a failed update.
TEST(KpxupdateProgram, InJsonEveryErrorIsAnErrorLineOnStdout) {
    ScratchFolder folder;
    const std::string package = folder / "main.rbf";
    ASSERT_EQ(RunKpxupdate({"export", "-o", package}).exitStatus, 0);
    std::filesystem::create_directory(folder / "folder");
    struct Case {
        std::vector<std::string> args;
        const char* text;
    };
    // The rows take in the ways a command can fail: bad arguments, an unknown command, files that
    // cannot be read or written, an absent instrument, and a job that stops midway. In the last
    // row the power cycle command ends with status 3, which must not count as a cycle done.
    const Case kCases[] = {
        {{"images", "--package", "/nonexistent/main.rbf"}, "/nonexistent/main.rbf"},
        {{"roles", "--package", folder / "folder"}, "is a directory"},
        {{"roles", "KPX-999"}, "unknown model"},
        {{"export", "-o", folder / "no/such/out.rbf"}, "Could not write"},
        {{"export", "--roles", "4,6"}, "role 6"},
        {{"doctor", "--bundle", folder / "no/such/bundle.tar.gz"}, "bundle.tar.gz"},
        {{"plan", "--port", "9-9"}, "no instrument at port 9-9"},
        {{"plan", "--device", "FFFFFFFF"}, "no instrument \"FFFFFFFF\""},
        {{"plan", "--package", package}, "KPX-630 [A1B2C3D4]"},
        {{"update", "--yes", "--modules", "UX,,MC"}, "--modules"},
        {{"update", "--yes", "--roles", "4,6"}, "role 6"},
        {{"history", "--bogus"}, "--bogus"},
        {{"updat"}, "did you mean \"update\""},
        {{"update", "--yes", "--power-cycle-command", "exit 3"}, "*** Fatal error: the device was not power-cycled."},
    };
    for (const Case& c : kCases) {
        std::vector<std::string> args = c.args;
        // The option goes last, after the part that is wrong. Even an unknown command or option
        // before it must not keep the program from answering in JSON.
        args.push_back("--json");
        SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
        const ProgramRun run = RunKpxupdate(args, {kOne630, kVirtualTime});
        EXPECT_NE(run.exitStatus, 0);
        const auto errors = run.JsonLinesOfType("error");
        ASSERT_FALSE(errors.empty()) << run.out << run.err;
        bool named = false;
        // A run may print several error lines, so it is enough that one of them holds the expected
        // text. An error line without a text counts as empty and matches none of the cases.
        for (const auto& error : errors) named = named || error.value("text", "").find(c.text) != std::string::npos;
        EXPECT_TRUE(named) << run.out;
    }
}
