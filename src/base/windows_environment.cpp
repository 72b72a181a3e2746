#include "base/windows_environment.h"

#include <algorithm>

namespace {

// The name, upper case: Windows compares names by their upper-case forms
// (ASCII letters here; names outside ASCII are left as they are).
std::string EnvironmentNameKey(const std::string& entry) {
    const size_t equals = entry.find('=', 1);
    std::string name = entry.substr(0, equals);
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return name;
}

}  // namespace

std::vector<std::string> WindowsEnvironment(const std::vector<std::string>& inherited,
                                            const std::vector<std::string>& changes) {
    std::vector<std::string> entries;
    for (const std::string& entry : inherited) {
        bool changed = false;
        for (const std::string& change : changes)
            changed = changed || EnvironmentNameKey(change) == EnvironmentNameKey(entry);
        if (!changed) entries.push_back(entry);
    }
    for (const std::string& change : changes)
        if (change.find('=', 1) != std::string::npos) entries.push_back(change);
    std::stable_sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
        return EnvironmentNameKey(a) < EnvironmentNameKey(b);
    });
    return entries;
}
