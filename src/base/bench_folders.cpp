#include "base/bench_folders.h"

#include <cstdlib>

#ifndef KPX_BENCH_LOCK_DIR
#define KPX_BENCH_LOCK_DIR ""
#endif
#ifndef KPX_BENCH_STATE_DIR
#define KPX_BENCH_STATE_DIR ""
#endif

namespace {

bool Absolute(const char* path) { return path != nullptr && (path[0] == '/' || path[0] == '\\' || (path[0] != '\0' && path[1] == ':')); }

std::string Chosen(const char* variable, const char* installed) {
    const char* named = std::getenv(variable);
    if (Absolute(named)) return named;
    return installed;
}

}  // namespace

std::string BenchLockFolder() { return Chosen("KPX_LOCK_DIR", KPX_BENCH_LOCK_DIR); }

std::string BenchStateFolder() { return Chosen("KPX_STATE_DIR", KPX_BENCH_STATE_DIR); }

bool BenchFoldersShared() { return !BenchLockFolder().empty() || !BenchStateFolder().empty(); }
