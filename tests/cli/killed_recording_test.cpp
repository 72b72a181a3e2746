// KPX_USB_RECORD of a kpxupdate run killed in the middle of its job: the
// recording reads, and a replay of it plays every exchange it holds, then
// fails the run at the first exchange it does not hold.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "cli/program_run.h"
#include "devicelink/usbdriver/usb_record_format.h"
#include "support/file_contents.h"

extern char** environ;

namespace {

size_t LineCount(const std::string& path) {
    const std::string text = FileText(path);
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The update in real time on a simulated KPX-630 with its default timing
// (the job takes minutes), recording.
pid_t StartRecordedUpdate(const std::string& recording) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        if (std::strncmp(*entry, "KPX_", 4) != 0) environment.emplace_back(*entry);
    }
    environment.push_back("KPX_SIMULATOR=KPX-630@A1B2C3D4");
    environment.push_back("KPX_USB_RECORD=" + recording);
    std::vector<std::string> args{KPXUPDATE_PROGRAM, "update", "--yes", "--json"};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, KPXUPDATE_PROGRAM, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? child : -1;
}

TEST(KilledRecordingTest, ARunKilledMidJobReplaysUpToItsLastLineAndThenFails) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kpx-killed-XXXXXX").string();
    const std::filesystem::path folder = mkdtemp(pattern.data());
    const std::string recording = (folder / "killed.kpxusb").string();

    const pid_t child = StartRecordedUpdate(recording);
    ASSERT_GT(child, 0);
    // Well into the job: past the first module's erase, among its FIFO writes.
    for (int wait = 0; wait < 600 && LineCount(recording) < 400; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the job ended before it was killed";

    // The last whole line the replay can play.
    const std::string text = FileText(recording);
    std::istringstream lines(text.substr(0, text.rfind('\n') + 1));
    uint64_t last = 0;
    for (std::string line; std::getline(lines, line);) {
        UsbRecordEntry entry;
        std::string error;
        if (ParseUsbRecordLine(line, entry, error)) last = entry.index;
    }
    ASSERT_GE(last, 400u);

    const ProgramRun replayed =
        RunKpxupdate({"update", "--yes", "--json"}, {"KPX_SIMULATOR=replay:" + recording, "KPX_SIM_TIME=virtual"});
    EXPECT_EQ(replayed.exitStatus, 1);
    EXPECT_THAT(replayed.err, ::testing::HasSubstr("USB replay: the recording " + recording + " ends after exchange " +
                                                   std::to_string(last) + "; the program asked for more: "));
    EXPECT_THAT(replayed.err, ::testing::Not(::testing::HasSubstr("differs from the recording")));
    const std::vector<nlohmann::json> results = replayed.JsonLinesOfType("result");
    ASSERT_EQ(results.size(), 1u) << replayed.out;
    // The recording ends wherever the kill came: the job fails there, and
    // says at what.
    EXPECT_EQ(results[0].value("outcome", ""), "failure");
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace
