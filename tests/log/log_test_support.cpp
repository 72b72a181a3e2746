#include "log/log_test_support.h"

#include <filesystem>

namespace {

size_t EntriesIn(const char* folder) {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}

}  // namespace

size_t ThreadCount() { return EntriesIn("/proc/self/task"); }

size_t OpenDescriptorCount() { return EntriesIn("/proc/self/fd"); }
