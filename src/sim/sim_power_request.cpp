#include "sim/sim_power_request.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "sim/sim_state_file.h"

namespace {

constexpr char kStateSuffix[] = ".kpxsim";
constexpr char kRequestSuffix[] = ".power";

std::string RequestPathOfStateFile(const std::string& stateFile) {
    std::string path = stateFile;
    const size_t suffix = sizeof kStateSuffix - 1;
    if (path.size() >= suffix && path.compare(path.size() - suffix, suffix, kStateSuffix) == 0)
        path.resize(path.size() - suffix);
    return path + kRequestSuffix;
}

uint64_t CounterIn(const std::string& path) {
    std::ifstream file(path);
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
    const std::string temporary = path + ".tmp" + std::to_string(getpid());
    FILE* file = std::fopen(temporary.c_str(), "w");
    if (!file) {
        error = temporary + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fprintf(file, "%llu\n", static_cast<unsigned long long>(next)) > 0;
    if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

void SimPowerWatch::Start(const std::string& stateFile) {
    path_ = RequestPathOfStateFile(stateFile);
    NewRequest();
}

bool SimPowerWatch::NewRequest() {
    if (path_.empty()) return false;
    struct stat status {};
    if (stat(path_.c_str(), &status) != 0) return false;
    const int64_t modifiedNs = int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec;
    if (status.st_ino == inode_ && modifiedNs == modifiedNs_) return false;
    inode_ = status.st_ino;
    modifiedNs_ = modifiedNs;
    const uint64_t counter = ReadCounter();
    const bool changed = counter != counter_;
    counter_ = counter;
    return changed;
}

uint64_t SimPowerWatch::ReadCounter() const { return CounterIn(path_); }
