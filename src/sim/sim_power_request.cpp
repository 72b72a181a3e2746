/*
 * Passes power cycle requests between processes through a counter in a small file. A request reads
 * the number, adds one and replaces the file; a watch remembers the last number and reports a
 * change. Start has to run before NewRequest can report anything, since an empty path yields
 * false.
 */
#include "sim/sim_power_request.h"

#include <fstream>

#include "base/atomic_file.h"
#include "base/file_access.h"
#include "base/file_identity.h"
#include "sim/sim_state_file.h"

namespace {

constexpr char kStateSuffix[] = ".kpxsim";
constexpr char kRequestSuffix[] = ".power";

// Turns "bench/SIM00001.kpxsim" into "bench/SIM00001.power"; a name without the state suffix just
// gets the new one appended.
std::string RequestPathOfStateFile(const std::string& stateFile) {
    std::string path = stateFile;
    const size_t suffix = sizeof kStateSuffix - 1;
    if (path.size() >= suffix && path.compare(path.size() - suffix, suffix, kStateSuffix) == 0)
        path.resize(path.size() - suffix);
    return path + kRequestSuffix;
}

// A missing file or one without a number counts as 0, so the first request writes 1.
uint64_t CounterIn(const std::string& path) {
    std::ifstream file(FileSystemPath(path));
    uint64_t counter = 0;
    if (!(file >> counter)) return 0;
    return counter;
}

}  // namespace

std::string SimPowerRequestPath(const std::string& folder, const std::string& serial) {
    return RequestPathOfStateFile(SimStateFilePath(folder, serial));
}

bool RequestSimPowerCycle(const std::string& folder, const std::string& serial, std::string& error) {
    const std::string path = SimPowerRequestPath(folder, serial);
    const uint64_t next = CounterIn(path) + 1;
    const std::string text = std::to_string(next) + "\n";
    std::string reason;
    if (WriteFileAtomically(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, reason)) return true;
    error = path + ": " + reason;
    return false;
}

void SimPowerWatch::Start(const std::string& stateFile) {
    path_ = RequestPathOfStateFile(stateFile);
    // The result is dropped on purpose: this look only sets the baseline.
    LookAtFile();
}

bool SimPowerWatch::NewRequest(uint64_t nowUs) {
    // A clock that went back (another test's virtual clock) looks at once.
    if (nowUs >= lookedAtUs_ && nowUs - lookedAtUs_ < kLookEveryUs) return false;
    lookedAtUs_ = nowUs;
    return LookAtFile();
}

bool SimPowerWatch::LookAtFile() {
    if (path_.empty()) return false;
    FileIdentity identity;
    if (!ReadFileIdentity(path_, identity) || identity == identity_) return false;
    // Several requests between two looks give a single true.
    identity_ = identity;
    const uint64_t counter = CounterIn(path_);
    const bool changed = counter != counter_;
    counter_ = counter;
    return changed;
}
