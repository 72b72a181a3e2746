// kpxupdate against files that are not what they seem: a log configuration
// that is a folder, a FIFO or a device; an export target that is a FIFO or a
// link; a state folder whose parents do not exist yet. Every run has a
// deadline, so a program that hangs fails here instead of stalling the suite.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/program_run.h"
#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;

// Kpxupdate hands this limit to RunChild for each run and reports a run that was killed as a hang.
constexpr int kDeadlineSeconds = 60;

class OddFilesTest : public ::testing::Test {
protected:
    OddFilesTest() {
        // mkdtemp writes the folder's name over the X's, so the pattern has to be a modifiable
        // string; folder_ takes its copy before the pattern goes away.
        std::string pattern = (fs::temp_directory_path() / "kpx-odd-files-XXXXXX").string();
        folder_ = mkdtemp(pattern.data());
    }
    ~OddFilesTest() override {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing, which in a destructor
        // would end the whole test program.
        fs::remove_all(folder_, ignored);
    }
    std::string In(const std::string& name) const { return (folder_ / name).string(); }
    // mkfifo makes no parent folders, so a name with a slash needs its folder first. The check is
    // EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    std::string Fifo(const std::string& name) const {
        const std::string path = In(name);
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
        return path;
    }

    // Both checks let the test go on, so the caller still gets the outcome and can show more of
    // what went wrong. The exit status is left to the caller, since several tests want a failure.
    static ChildOutcome Kpxupdate(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
        ChildOutcome run = RunChild(KPXUPDATE_PROGRAM, args, environment, kDeadlineSeconds);
        EXPECT_FALSE(run.killed) << "kpxupdate hung: " << run.err;
        EXPECT_TRUE(run.exited) << "kpxupdate died of signal " << run.signal << ": " << run.err;
        return run;
    }
    // Lines that are not JSON are skipped here rather than reported: with exceptions turned off,
    // parse returns a discarded value. A test that needs a record must therefore check the count
    // or note that it saw one.
    static std::vector<nlohmann::json> JsonLines(const std::string& out, const std::string& type) {
        std::vector<nlohmann::json> lines;
        std::istringstream stream(out);
        std::string line;
        while (std::getline(stream, line)) {
            nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
            if (!parsed.is_discarded() && parsed.value("type", "") == type) lines.push_back(std::move(parsed));
        }
        return lines;
    }

    // gtest builds a new fixture for each test, so a test that counts the entries here sees just
    // what it and its runs made.
    fs::path folder_;
};

TEST_F(OddFilesTest, ALogConfigurationThatIsNoRegularFileLeavesTheLogOff) {
    // The FIFO is made while this table is being filled. /dev/zero stands for a file that opens at
    // once but never reaches an end.
    const struct {
        std::string path;
        const char* doctorSays;
    } cases[] = {
        {folder_.string(), " is a directory; the diagnostic log stays off"},
        {Fifo("log.toml"), " is not a regular file; the diagnostic log stays off"},
        {"/dev/zero", " is not a regular file; the diagnostic log stays off"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.path);
        const std::vector<std::string> environment{kOne630, kVirtualTime, "KPX_LOG_CONFIG=" + test.path};
        // A log that cannot be set up must not disturb ordinary work: list still succeeds and
        // shows the one simulated instrument.
        const ChildOutcome list = Kpxupdate({"list", "--json"}, environment);
        EXPECT_EQ(list.exitStatus, 0) << list.err;
        EXPECT_EQ(JsonLines(list.out, "device").size(), 1u) << list.out;

        const ChildOutcome doctor = Kpxupdate({"doctor", "--json"}, environment);
        EXPECT_EQ(doctor.exitStatus, 1) << "a named configuration that cannot be used is in the way";
        // Without this flag the loop would pass just as well if doctor printed no log-config
        // check.
        bool said = false;
        for (const auto& check : JsonLines(doctor.out, "check")) {
            if (check["check"] != "log-config") continue;
            said = true;
            EXPECT_FALSE(check["ok"]);
            EXPECT_EQ(check["text"], test.path + test.doctorSays);
        }
        EXPECT_TRUE(said) << doctor.out;
    }
}

TEST_F(OddFilesTest, ExportRefusesAFifoAndLeavesItAFifo) {
    const std::string fifo = Fifo("pipe.rbf");
    // Nobody reads the FIFO, so a plain open for writing would wait until the deadline.
    const ChildOutcome run = Kpxupdate({"export", "-o", fifo}, {});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.err.find("Could not write " + fifo + ":"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Not a regular file"), std::string::npos) << run.err;
    // symlink_status looks at the type without opening the file or following a link, so the check
    // itself cannot block.
    EXPECT_EQ(fs::symlink_status(fifo).type(), fs::file_type::fifo);
    // directory_iterator leaves out "." and "..", so the FIFO alone counts as 1.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1)
        << "no temporary file left behind";
}

TEST_F(OddFilesTest, ExportThroughALinkUpdatesItsTargetAndKeepsTheLink) {
    fs::create_directories(folder_ / "releases");
    std::ofstream(In("releases/KPX-630.rbf")) << "last week's package";
    // A relative link target is resolved from the link's own folder. The check with read_symlink
    // below compares this text as written, so a link remade with an absolute path would fail.
    fs::create_symlink("releases/KPX-630.rbf", folder_ / "current.rbf");
    const ChildOutcome run = Kpxupdate({"export", "-o", In("current.rbf"), "--json"}, {});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const auto exported = JsonLines(run.out, "export");
    ASSERT_EQ(exported.size(), 1u) << run.out;
    EXPECT_TRUE(fs::is_symlink(folder_ / "current.rbf"));
    EXPECT_EQ(fs::read_symlink(folder_ / "current.rbf"), "releases/KPX-630.rbf");
    // The old content is 19 bytes long; matching the size the program reported shows that the new
    // package arrived in the link's target.
    EXPECT_EQ(fs::file_size(In("releases/KPX-630.rbf")), exported[0]["size"].get<uintmax_t>());
    // The count is taken in releases, beside the real file, where the old package's name must
    // still be the one entry.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_ / "releases"), fs::directory_iterator()), 1)
        << "no temporary file left behind";
}

TEST_F(OddFilesTest, TheSimulatorsStateFolderIsMadeWithItsParents) {
    // None of the three folders exists yet, so making just the last one would fail.
    const std::string state = "KPX_SIM_STATE=" + In("not/yet/there");
    const ChildOutcome update = Kpxupdate({"update", "--yes"}, {kOne630, kVirtualTime, state});
    ASSERT_EQ(update.exitStatus, 0) << update.err;
    EXPECT_EQ(update.err.find("simulated"), std::string::npos) << update.err;
    EXPECT_TRUE(fs::is_regular_file(In("not/yet/there/A1B2C3D4.kpxsim")));
    // This is a new process with the same settings; what the first run did can reach it only
    // through the state folder.
    const ChildOutcome plan = Kpxupdate({"plan", "--json"}, {kOne630, kVirtualTime, state});
    ASSERT_EQ(plan.exitStatus, 0) << plan.err;
    for (const auto& module : JsonLines(plan.out, "module"))
        EXPECT_EQ(module["comment"], "No update needed") << "the second run remembers the first";
}

}  // namespace

// A diagnostic file that is a FIFO would hold the open or the read forever,
// and /dev/zero never ends: each is refused in one line instead.
TEST_F(OddFilesTest, DiagnosticFilesThatAreNoRegularFileAreRefusedWithoutWaiting) {
    fs::create_directories(In("state"));
    // The name is the serial from kOne630 with .kpxsim added, the same file the simulator writes
    // in the test above, so the run meets the FIFO as its saved state.
    const std::string stateFifo = Fifo("state/A1B2C3D4.kpxsim");
    const std::string fifo = Fifo("diagnostic.fifo");
    // Five of the eight cases need a FIFO and four share the same one, which works because no run
    // may read, write or replace it. The check after the loop confirms that it is still a FIFO.
    const struct {
        std::vector<std::string> environment;
        std::string says;
    } cases[] = {
        {{"KPX_SIMULATOR=" + fifo, kVirtualTime}, "the simulator profile " + fifo + " is not a regular file"},
        {{"KPX_SIMULATOR=/dev/zero", kVirtualTime}, "the simulator profile /dev/zero is not a regular file"},
        {{kOne630, kVirtualTime, "KPX_SIM_STATE=" + In("state")},
         "the simulator state file " + stateFifo + " is not a regular file"},
        {{kOne630, kVirtualTime, "KPX_SIM_TRACE=" + fifo}, "the simulator trace file " + fifo + " is not a regular file"},
        {{kOne630, kVirtualTime, "KPX_SIM_TRACE=" + folder_.string()},
         "the simulator trace file " + folder_.string() + " is a directory"},
        {{kOne630, kVirtualTime, "KPX_USB_RECORD=" + fifo}, "KPX_USB_RECORD: " + fifo + " is not a regular file"},
        {{"KPX_SIMULATOR=replay:" + fifo, kVirtualTime}, "the recording " + fifo + " is not a regular file"},
        {{"KPX_SIMULATOR=replay:/dev/zero", kVirtualTime}, "the recording /dev/zero is not a regular file"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.says);
        // Each environment is tried with plain and with JSON output, 16 runs in all; the message
        // must reach stderr in both.
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"list"}, std::vector<std::string>{"plan", "--json"}}) {
            const ChildOutcome run = Kpxupdate(command, test.environment);
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_NE(run.err.find(test.says), std::string::npos) << run.err;
        }
    }
    EXPECT_EQ(fs::symlink_status(fifo).type(), fs::file_type::fifo);
}

// Renaming over a file needs no right to it, and root may write anything:
// the owner's write bit is what says the file is to be kept.
TEST_F(OddFilesTest, ExportKeepsAReadOnlyTargetAndTheModeOfOneItReplaces) {
    // Only the owner's write bit, 0200, decides: 0555 has none and is kept, while 0600 has it and
    // is replaced.
    const struct {
        mode_t mode;
        bool replaced;
    } cases[] = {{0444, false}, {0400, false}, {0555, false}, {0600, true}, {0640, true}, {0644, true}};
    for (const auto& test : cases) {
        // The mode is printed in decimal, so a failure in the 0444 round is traced as 292.
        SCOPED_TRACE(test.mode);
        const std::string target = In("target.rbf");
        // Reopening the last round's file would keep its mode, and a read-only one could not be
        // opened for writing by an ordinary user. In the first round there is nothing to remove,
        // which is no error.
        fs::remove(target);
        std::ofstream(target) << "kept";
        // The mode is set after the content is written, and by chmod because the umask would trim
        // a mode given at creation.
        ASSERT_EQ(::chmod(target.c_str(), test.mode), 0);
        const ChildOutcome run = Kpxupdate({"export", "-o", target}, {});
        struct stat info {};
        ASSERT_EQ(::stat(target.c_str(), &info), 0);
        // st_mode also holds the file type; the mask leaves the permission bits, so 0100644
        // becomes 0644.
        EXPECT_EQ(info.st_mode & 07777, test.mode);
        EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1)
            << "no temporary file left behind";
        if (test.replaced) {
            EXPECT_EQ(run.exitStatus, 0) << run.err;
            // "kept" is 4 bytes, so a larger file is the new package, and exactly 4 below means
            // the old content stayed.
            EXPECT_GT(fs::file_size(target), 4u);
            continue;
        }
        EXPECT_EQ(run.exitStatus, 1);
        // The whole of stderr is compared, so an extra warning or a second message fails the test
        // too.
        EXPECT_EQ(run.err, "kpxupdate: Could not write " + target + ": the file is read-only\n");
        EXPECT_EQ(fs::file_size(target), 4u);
    }
}
