// kpxupdate doctor --bundle: the archive holds exactly the members that
// docs/kpxupdate.md (Support bundle) lists, with the contents they promise,
// and the recording of a plan in it replays to the same plan.

#include <gmock/gmock.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>

#include "cli/program_run.h"
#include "cli/bench/support_bundle.h"
#include "support/file_contents.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// This text is planted both in an environment variable and in a file beside the history. A bundle
// that copied the whole environment or the whole state folder would carry it into a member, where
// the first test searches for it.
constexpr char kSentinel[] = "sentinel-that-must-stay-home";

// The output of a fixed command line (the test's own paths, no quotes in them).
std::string CommandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    // Failure to start the command gives the same empty text as a command that prints nothing.
    // Callers notice it later, as missing members or empty files.
    if (!pipe) return out;
    char chunk[4096];
    // The count from fread decides how much of chunk is appended, so the buffer needs no
    // terminating zero. A count of 0 ends the loop at the end of the output and on a read error
    // alike.
    size_t read = 0;
    while ((read = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, read);
    pclose(pipe);
    return out;
}

// Gives a test its own temporary folder and points XDG_STATE_HOME into it, so the real history of
// the user running the tests is neither read nor changed. The environment is process-wide, so the
// destructor has to put the old value back for later tests.
class SupportBundleTest : public ::testing::Test {
protected:
    SupportBundleTest() {
        // mkdtemp writes the chosen letters over the XXXXXX in place, so it needs a writable
        // buffer and not the result of c_str().
        std::string pattern = (std::filesystem::temp_directory_path() / "kpx-bundle-test-XXXXXX").string();
        folder_ = mkdtemp(pattern.data());
        // The history and the log configuration live where the bundle looks.
        std::filesystem::create_directories(folder_ / "state" / "kpxconfig");
        // The value is copied into a string because setenv on the next line may invalidate the
        // pointer that getenv returned.
        if (const char* before = std::getenv("XDG_STATE_HOME")) stateHomeBefore_ = before;
        setenv("XDG_STATE_HOME", (folder_ / "state").c_str(), 1);
        // A neighbour of history.jsonl in the same folder. It shows whether the bundle picks out
        // single files or takes the folder as a whole.
        std::ofstream(folder_ / "state" / "kpxconfig" / "elsewhere.txt") << kSentinel << "\n";
    }
    ~SupportBundleTest() override {
        if (stateHomeBefore_)
            setenv("XDG_STATE_HOME", stateHomeBefore_->c_str(), 1);
        else
            unsetenv("XDG_STATE_HOME");
        // The overload with an error code does not throw when the removal fails; an exception
        // leaving a destructor would end the test program.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::string Path(const std::string& name) const { return (folder_ / name).string(); }

    // Entries count from 1 and take one line each, so the number in the first line of a bundled
    // history tells how many older ones were dropped.
    void WriteHistory(int entries) {
        std::ofstream file(folder_ / "state" / "kpxconfig" / "history.jsonl");
        for (int i = 1; i <= entries; ++i) file << "{\"entry\":" << i << "}\n";
    }

    // Members of the archive as tar lists them.
    std::set<std::string> Members(const std::string& archive) {
        std::set<std::string> names;
        std::istringstream lines(CommandOutput("tar -tzf " + archive));
        for (std::string line; std::getline(lines, line);) names.insert(line);
        return names;
    }

    std::filesystem::path Extract(const std::string& archive) {
        const std::filesystem::path into = folder_ / "extracted";
        // tar -C changes into an existing folder and does not create it.
        std::filesystem::create_directories(into);
        CommandOutput("tar -xzf " + archive + " -C " + into.string());
        // Member names start with kpx-support/, so the files lie one level below the folder that
        // tar was given.
        return into / "kpx-support";
    }

    // Two simulated instruments, so the bundle needs a separate plan for each serial. Tests append
    // further variables before they run the program.
    std::vector<std::string> environment{"KPX_SIMULATOR=KPX-630@A1B2C3D4,KPX-655@B2C3D4E5", "KPX_SIM_TIME=virtual",
                                         std::string("KPX_SENTINEL=") + kSentinel};

private:
    std::filesystem::path folder_;
    // Empty means the variable was not set, which differs from set to an empty string; the
    // destructor unsets it in the first case and restores it in the second.
    std::optional<std::string> stateHomeBefore_;
};

TEST_F(SupportBundleTest, TheBundleHoldsWhatTheReadmeListsAndNothingElse) {
    // More entries than the bundle keeps: of 60, the newest 50 go in, so 60 - 50 = 10 are dropped
    // and the bundled history starts at entry 11.
    WriteHistory(60);
    std::ofstream(Path("log.toml")) << "LogLevel = 1\nRemoteAddress = \"127.0.0.1\"\n";
    environment.push_back("KPX_LOG_CONFIG=" + Path("log.toml"));
    const std::string archive = Path("support.tar.gz");
    const ProgramRun run = RunKpxupdate({"doctor", "--bundle", archive}, environment);
    // Everything below reads the archive, so the test stops here if the run failed, and shows both
    // output streams.
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_THAT(run.out, StartsWith("Support bundle written to " + archive + ":\n"));

    // Comparing whole sets fails on an extra member as well as on a missing one, whatever order
    // tar lists them in.
    EXPECT_EQ(Members(archive), (std::set<std::string>{
                                    "kpx-support/version.txt",
                                    "kpx-support/doctor.txt",
                                    "kpx-support/list.txt",
                                    "kpx-support/plan-A1B2C3D4.txt",
                                    "kpx-support/plan-A1B2C3D4.kpxusb",
                                    "kpx-support/plan-B2C3D4E5.txt",
                                    "kpx-support/plan-B2C3D4E5.kpxusb",
                                    "kpx-support/history.jsonl",
                                    "kpx-support/log-config.toml",
                                }));
    const std::filesystem::path bundle = Extract(archive);
    EXPECT_THAT(FileText(bundle / "version.txt"), StartsWith("kpxupdate "));
    EXPECT_THAT(FileText(bundle / "doctor.txt"), StartsWith("$ kpxupdate doctor\n"));
    EXPECT_THAT(FileText(bundle / "doctor.txt"), HasSubstr("instruments"));
    EXPECT_THAT(FileText(bundle / "list.txt"), HasSubstr("KPX-655 [B2C3D4E5]"));
    EXPECT_THAT(FileText(bundle / "plan-A1B2C3D4.txt"), HasSubstr("Selected device: KPX-630 [A1B2C3D4]"));
    EXPECT_THAT(FileText(bundle / "plan-A1B2C3D4.txt"), HasSubstr("[exit status 0]"));
    EXPECT_THAT(FileText(bundle / "plan-B2C3D4E5.kpxusb"), StartsWith("kpx-usb-record 1 simulated:"));
    const std::string history = FileText(bundle / "history.jsonl");
    EXPECT_THAT(history, StartsWith("{\"entry\":11}\n"));
    EXPECT_THAT(history, ::testing::EndsWith("{\"entry\":60}\n"));
    EXPECT_EQ(FileText(bundle / "log-config.toml"), FileText(Path("log.toml")));
    for (const auto& member : std::filesystem::directory_iterator(bundle))
        EXPECT_THAT(FileText(member.path()), ::testing::Not(HasSubstr(kSentinel))) << member.path();

    // The plan's recording replays to the same plan.
    const ProgramRun replayed =
        RunKpxupdate({"plan", "--device=A1B2C3D4"},
                     {"KPX_SIMULATOR=replay:" + (bundle / "plan-A1B2C3D4.kpxusb").string(), "KPX_SIM_TIME=virtual"});
    EXPECT_EQ(replayed.exitStatus, 0) << replayed.err;
    // The text member frames the plan's output with the command line and the exit status. With the
    // same frame around the replayed output, the two must agree byte for byte.
    EXPECT_EQ("$ kpxupdate plan --device=A1B2C3D4\n" + replayed.out + "[exit status 0]\n",
              FileText(bundle / "plan-A1B2C3D4.txt"));
}

TEST_F(SupportBundleTest, WithoutHistoryOrLogConfigurationNeitherIsInTheBundle) {
    // The variable names a file that is not there. The run must still succeed and leave the member
    // out.
    environment.push_back("KPX_LOG_CONFIG=" + Path("absent.toml"));
    const std::string archive = Path("support.tar.gz");
    const ProgramRun run = RunKpxupdate({"doctor", "--bundle", archive, "--json"}, environment);
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    const std::vector<nlohmann::json> lines = run.JsonLinesOfType("bundle");
    // An assertion and not an expectation, because lines[0] below needs the element to exist.
    ASSERT_EQ(lines.size(), 1u);
    std::set<std::string> reported;
    for (const auto& name : lines[0]["files"]) reported.insert(name.get<std::string>());
    // With the reported list equal to the archive's own, the counts below hold for both.
    EXPECT_EQ(Members(archive), reported);
    EXPECT_EQ(reported.count("kpx-support/history.jsonl"), 0u);
    EXPECT_EQ(reported.count("kpx-support/log-config.toml"), 0u);
    // A member that must be present, so the two absences above cannot come from an empty bundle.
    EXPECT_EQ(reported.count("kpx-support/plan-A1B2C3D4.kpxusb"), 1u);
}

TEST_F(SupportBundleTest, ABundleThatCannotBeWrittenFailsAndLeavesNothing) {
    const std::string archive = Path("missing-folder/support.tar.gz");
    const ProgramRun run = RunKpxupdate({"doctor", "--bundle", archive}, environment);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_THAT(run.err, HasSubstr("cannot write " + archive));
    EXPECT_FALSE(std::filesystem::exists(archive));
}

// The bundle is written as export -o writes: never over a device, FIFO or
// folder (as root this once replaced a device node), through a link to its
// target, and with no temporary file left beside it either way.
TEST_F(SupportBundleTest, TheBundleNeverReplacesWhatIsNoRegularFile) {
    // Opening a FIFO for writing normally waits for a reader, and here none comes, so the program
    // has to recognise it before writing.
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(Path("folder"));
    std::filesystem::create_symlink(Path("fifo"), Path("link-to-fifo"));
    std::filesystem::create_symlink(Path("folder"), Path("link-to-folder"));
    std::ofstream(Path("old.tar.gz")) << "old";
    std::filesystem::create_symlink(Path("old.tar.gz"), Path("link-to-file"));
    // A device node of the test's own (root alone may make one).
    const bool device = mknod(Path("device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    struct Target {
        std::string name;
        std::filesystem::file_type kind;  // what the name is before and after
        bool written;
    };
    std::vector<Target> targets = {
        {"fifo", std::filesystem::file_type::fifo, false},
        {"folder", std::filesystem::file_type::directory, false},
        {"link-to-fifo", std::filesystem::file_type::symlink, false},
        {"link-to-folder", std::filesystem::file_type::symlink, false},
        {"link-to-file", std::filesystem::file_type::symlink, true},
    };
    // Without the right to make a device node, mknod fails and this case is left out while the
    // others still run.
    if (device) targets.push_back({"device", std::filesystem::file_type::character, false});
    for (const Target& target : targets) {
        SCOPED_TRACE(target.name);
        const ProgramRun run = RunKpxupdate({"doctor", "--bundle", Path(target.name)}, environment);
        EXPECT_EQ(run.exitStatus, target.written ? 0 : 1) << run.err;
        if (!target.written) {
            EXPECT_THAT(run.err, HasSubstr("cannot write " + Path(target.name) + ": "));
        }
        // symlink_status looks at the link itself. For link-to-file this shows that the write went
        // through to old.tar.gz and did not put a regular file in the link's place.
        EXPECT_EQ(std::filesystem::symlink_status(Path(target.name)).type(), target.kind);
        // Path("") is the test's folder itself. It is searched after refused and successful runs
        // alike.
        for (const auto& entry : std::filesystem::directory_iterator(Path("")))
            EXPECT_THAT(entry.path().filename().string(), ::testing::Not(StartsWith(".kpx-export-")));
    }
    // tar can list this member only if the text "old" was replaced by a real archive through
    // link-to-file.
    EXPECT_THAT(Members(Path("old.tar.gz")), ::testing::Contains("kpx-support/version.txt"));
}

// Each byte outside letters, digits, '-' and '_' becomes '%' and two hex digits: '.' is 2E and '/'
// is 2F, so "../" turns into %2E%2E%2F. With dots and slashes gone, the part cannot climb out of
// its folder.
TEST(SupportBundleNamesTest, AnInstrumentsSerialNeverNamesAnotherPath) {
    const std::pair<const char*, const char*> cases[] = {
        {"A1B2C3D4", "A1B2C3D4"},
        {"../../x", "%2E%2E%2F%2E%2E%2Fx"},
        {"a b\tc", "a%20b%09c"},
        {"plan_-9", "plan_-9"},
    };
    for (const auto& [serial, part] : cases) EXPECT_EQ(BundleNamePart(serial), part);
}

// A final newline ends the last line and does not start an empty one, so two lines of "a\nb\nc\n"
// are b and c. Text without a final newline gets none added, and asking for more lines than there
// are returns the text whole.
TEST(SupportBundleNamesTest, LastLinesKeepsTheNewestEntries) {
    EXPECT_EQ(LastLines("a\nb\nc\n", 2), "b\nc\n");
    EXPECT_EQ(LastLines("a\nb\nc", 2), "b\nc");
    EXPECT_EQ(LastLines("a\nb\n", 5), "a\nb\n");
    EXPECT_EQ(LastLines("", 5), "");
}

}  // namespace
