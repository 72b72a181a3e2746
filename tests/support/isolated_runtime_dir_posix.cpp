// Linked into every test program: each test process gets a runtime folder of
// its own, so device locks taken by tests running in parallel (CTest -j) never
// see each other. Child processes inherit it, so a lock held by a forked
// helper still counts as held by another program. The update history goes
// into it too (XDG_STATE_HOME), never into the user's own.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// A test program that restarts itself with exec (under umockdev) keeps its
// process id: the restarted program takes over the folder it made before,
// rather than leave it behind.
constexpr char kOwnerVariable[] = "KPX_TEST_RUNTIME_DIR_OWNER";

struct IsolatedRuntimeDir {
    IsolatedRuntimeDir() {
        const char* owned = std::getenv(kOwnerVariable);
        const char* earlier = std::getenv("XDG_RUNTIME_DIR");
        if (owned && earlier && std::to_string(getpid()) == owned) {
            path = earlier;
            owner = getpid();
            return;
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "kpx-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return;
        path = pattern;
        owner = getpid();
        setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
        setenv("XDG_STATE_HOME", (path + "/state").c_str(), 1);
        setenv(kOwnerVariable, std::to_string(owner).c_str(), 1);
    }
    ~IsolatedRuntimeDir() {
        std::error_code ignored;
        // A forked child that returns through exit() must not take the
        // folder away from its parent.
        if (!path.empty() && getpid() == owner) std::filesystem::remove_all(path, ignored);
    }
    std::string path;
    pid_t owner = 0;
};

const IsolatedRuntimeDir gRuntimeDir;

}  // namespace
