// A damaged main package on the command line is refused before any
// instrument is touched, with one line that says what is wrong: the
// variants are made from a real export, as an operator's copy would go bad.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/little_endian.h"
#include "cli/program_run.h"
#include "firmware/package_format.h"
#include "support/file_contents.h"
#include "support/scratch_folder.h"

using namespace kpx;

namespace {

using Bytes = std::vector<uint8_t>;

// Which files the state folder holds and when each was last written: a
// write to an instrument's flash replaces its file.
std::map<std::string, std::filesystem::file_time_type> WriteTimes(const std::string& folder) {
    std::map<std::string, std::filesystem::file_time_type> times;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored))
        if (entry.is_regular_file()) times[entry.path().string()] = entry.last_write_time();
    return times;
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct Damage {
    const char* what;
    std::function<void(Bytes&)> apply;
    const char* says;
};

}  // namespace

TEST(DamagedPackageProgram, EveryDamageIsRefusedBeforeAnyWrite) {
    ScratchFolder folder;
    const std::string good = folder / "good.rbf";
    // A DisplayPort role alone: a package the KPX-738 of the DisplayPort
    // group may take (a KPX-630's whole role set is another instrument's).
    const ProgramRun exported = RunKpxupdate({"export", "KPX-630", "--roles", "4", "-o", good});
    ASSERT_EQ(exported.exitStatus, 0) << exported.err;
    const Bytes original = FileBytes(good);
    ASSERT_GT(original.size(), package::kFirstComponentOffset);

    const std::string state = folder / "state";
    const std::vector<std::string> environment = {"KPX_SIMULATOR=KPX-738@C7C3C8C1", kVirtualTime,
                                                  "KPX_SIM_STATE=" + state};
    // The export itself is a package the program accepts.
    const ProgramRun accepted = RunKpxupdate({"plan", "--package", good}, environment);
    ASSERT_EQ(accepted.exitStatus, 0) << accepted.err;
    const ProgramRun first = RunKpxupdate({"update", "--yes"}, environment);
    ASSERT_EQ(first.exitStatus, 0) << first.err;
    const auto before = WriteTimes(state);
    ASSERT_FALSE(before.empty());

    const Damage kDamages[] = {
        {"check word", [](Bytes& p) { p[package::kHeaderCheckAt] ^= 0x5A; }, "its header check word is 0x"},
        {"cut by 1", [](Bytes& p) { p.pop_back(); }, "its header gives "},
        {"cut by 4", [](Bytes& p) { p.resize(p.size() - 4); }, "its header gives "},
        {"1 MiB appended", [](Bytes& p) { p.resize(p.size() + (1u << 20), 0); }, "its header gives "},
        {"total words",
         [](Bytes& p) {
             WriteLe32(p, package::kTotalWordsAt, ReadLe32(p, package::kTotalWordsAt) - 1);
             StoreHeaderCheck(p);
         },
         "its header gives "},
        {"bodies zeroed", [](Bytes& p) { std::fill(p.begin() + package::kFirstComponentOffset, p.end(), 0); },
         "component 1 does not begin with the 0xFF filler"},
    };
    const std::string damaged = folder / "damaged.rbf";
    const std::vector<std::string> kCommands[] = {{"update", "--yes"}, {"plan"}, {"update", "--all", "--yes"}};
    for (const Damage& damage : kDamages) {
        Bytes bytes = original;
        damage.apply(bytes);
        WriteBytes(damaged, bytes);
        for (const std::vector<std::string>& command : kCommands) {
            SCOPED_TRACE(std::string(damage.what) + ": " + command.back());
            std::vector<std::string> args = command;
            args.insert(args.end(), {"--package", damaged, "--json"});
            const ProgramRun run = RunKpxupdate(args, environment);
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_NE(run.err.find("the package file " + damaged + " is damaged: " + damage.says), std::string::npos)
                << run.err;
            EXPECT_TRUE(run.JsonLinesOfType("log").empty()) << "no job";
            EXPECT_TRUE(WriteTimes(state) == before) << "the instrument's flash is as it was";
        }
    }
}
