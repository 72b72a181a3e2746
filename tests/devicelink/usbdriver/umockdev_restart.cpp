/*
 * Searches the objects loaded into this process for the preload library and, when it is missing,
 * puts it into LD_PRELOAD and executes the same program again, with a mark in the environment that
 * stops a second failed attempt from looping.
 */
#include "umockdev_restart.h"

#include <link.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kPreloadLibrary[] = "libumockdev-preload.so.0";
constexpr char kRestartMark[] = "KPX_UMOCKDEV_RESTARTED";

// Path of the first loaded object whose name contains part, else empty.
std::string LoadedObject(const char* part) {
    struct Search {
        const char* part;
        std::string path;
    } search{part, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            if (info->dlpi_name && std::strstr(info->dlpi_name, s->part)) {
                s->path = info->dlpi_name;
                // A non-zero return ends dl_iterate_phdr, so the first match is the one kept.
                return 1;
            }
            return 0;
        },
        &search);
    return search.path;
}

}  // namespace

bool RestartUnderUmockdev(char** argv) {
    if (!LoadedObject("libumockdev-preload").empty()) return true;
    if (std::getenv(kRestartMark)) {
        std::fprintf(stderr, "%s could not be preloaded: is umockdev installed?\n", kPreloadLibrary);
        return false;
    }
    std::string preload;
    const std::string sanitizer = LoadedObject("libasan.so");
    if (!sanitizer.empty()) preload = sanitizer + ":";
    preload += kPreloadLibrary;
    // An earlier list stays, at the end: sanitizer path, preload library, earlier entries, joined
    // by colons.
    if (const char* earlier = std::getenv("LD_PRELOAD"); earlier && *earlier) preload += std::string(":") + earlier;
    setenv("LD_PRELOAD", preload.c_str(), 1);
    setenv(kRestartMark, "1", 1);
    // execv returns only when it fails, so the lines after it are the error path.
    execv("/proc/self/exe", argv);
    std::perror("restarting under umockdev");
    return false;
}
