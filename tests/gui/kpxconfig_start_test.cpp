// The wizard's program started as an operator starts it, offscreen, with a
// log configuration that is not a regular file: it must come up with the log
// off, neither dying on the file nor waiting on it. The simulator's trace
// file, opened right after the log's start, shows how far it got; the test
// then ends the program.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;

constexpr int kDeadlineSeconds = 60;

TEST(KpxconfigStart, ALogConfigurationThatIsNoRegularFileLeavesTheLogOff) {
    std::string pattern = (fs::temp_directory_path() / "kpx-wizard-start-XXXXXX").string();
    const fs::path folder = mkdtemp(pattern.data());
    const fs::path fifo = folder / "log.toml";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(folder / "folder.toml");

    for (const std::string& config : {(folder / "folder.toml").string(), fifo.string(), std::string("/dev/zero")}) {
        SCOPED_TRACE(config);
        const fs::path trace = folder / "trace.txt";
        fs::remove(trace);
        ChildProcess wizard(KPXCONFIG_PROGRAM, {"config"},
                            {"QT_QPA_PLATFORM=offscreen", "KPX_SIMULATOR=KPX-630@A1B2C3D4", "KPX_SIM_TIME=virtual",
                             "KPX_SIM_TRACE=" + trace.string(), "KPX_LOG_CONFIG=" + config});
        ASSERT_TRUE(wizard.Started());
        const bool pastTheLog = wizard.RunUntil([&] { return fs::exists(trace); }, kDeadlineSeconds);
        const ChildOutcome outcome = wizard.Kill();
        EXPECT_TRUE(pastTheLog) << "never got past the log's start; " << outcome.err;
        EXPECT_TRUE(outcome.killed) << "ended by itself (signal " << outcome.signal << ", exit " << outcome.exitStatus
                                    << "): " << outcome.err;
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace
