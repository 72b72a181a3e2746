// LoadImages and the role-package build against the stored 53 MB package,
// each beside a plain memcpy of the same bytes in the same run.
//
// Goals: a repeated LoadImages under 1 ms, touching only the image headers it
// examines (rss_file_kb of the first run stays at a few pages, not megabytes);
// ApplyRoleSelection within 1.5 x the memcpy of its four components into a
// fresh buffer; private memory (RssAnon) growing by no more than the rebuilt
// package plus 4 MB.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "base/plain_text_pane.h"
#include "base/program_directory.h"
#include "firmware/fill_role_tree.h"
#include "firmware/image_table.h"
#include "firmware/load_images.h"
#include "firmware/package_builder.h"
#include "firmware/package_layout.h"
#include "firmware/plain_role_tree.h"
#include "firmware/program_resources.h"
#include "session/session_images.h"
#include "session/wizard_session.h"

using namespace kpx;

namespace {

// The programs' folder of the build, where the image store lies.
const ScopedProgramDirectory kBuildPrograms(KPX_IMAGE_STORE_DIR);

// A field of /proc/self/status in kB.
long StatusKb(const char* field) {
    std::FILE* file = std::fopen("/proc/self/status", "r");
    if (!file) return -1;
    char line[256];
    long value = -1;
    const size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, file)) {
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            value = std::strtol(line + length + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(file);
    return value;
}

std::span<const uint8_t> McResource() {
    const ProgramResource* resource = FindProgramResource(firmware::kMcResource);
    return {resource->data, resource->size};
}

void PrepareSession() {
    ResetSession();
    ResetImageTable();
    Session().modelName = "KPX-630";
}

// The components of roles 4, 11, 5 and 8, as the default tree of the main
// model selects them.
std::vector<std::span<const uint8_t>> DefaultRoleComponents() {
    PackageLayout layout;
    ReadPackageLayout(McResource(), layout);
    std::vector<std::span<const uint8_t>> parts;
    for (const uint32_t index : {0u, 2u, 3u, 4u})
        parts.push_back(McResource().subspan(layout.offsets[index], layout.sizes[index]));
    return parts;
}

// Registered first: the only run in the process that meets the images cold.
void BM_LoadImagesFirst(benchmark::State& state) {
    PrepareSession();
    PlainTextPane pane;
    const long fileBefore = StatusKb("RssFile");
    for (auto _ : state) benchmark::DoNotOptimize(LoadImages(pane, ""));
    state.counters["rss_file_kb"] = static_cast<double>(StatusKb("RssFile") - fileBefore);
}
BENCHMARK(BM_LoadImagesFirst)->Iterations(1)->Unit(benchmark::kMicrosecond);

void BM_LoadImagesRepeated(benchmark::State& state) {
    PrepareSession();
    PlainTextPane pane;
    LoadImages(pane, "");
    const long fileBefore = StatusKb("RssFile");
    for (auto _ : state) benchmark::DoNotOptimize(LoadImages(pane, ""));
    state.counters["rss_file_kb"] = static_cast<double>(StatusKb("RssFile") - fileBefore);
}
BENCHMARK(BM_LoadImagesRepeated)->Unit(benchmark::kMicrosecond);

// What LoadImages examines, copied plainly: the BF header words and the MC header.
void BM_MemcpyLoadedHeaders(benchmark::State& state) {
    const ProgramResource* bf = FindProgramResource(firmware::kBfResource);
    uint8_t copy[0x124 + 1140];
    for (auto _ : state) {
        std::memcpy(copy, bf->data, 0x124);
        std::memcpy(copy + 0x124, McResource().data(), 1140);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_MemcpyLoadedHeaders)->Unit(benchmark::kMicrosecond);

void BM_ApplyRoleSelection4Roles(benchmark::State& state) {
    PrepareSession();
    PlainTextPane pane;
    LoadImages(pane, "");
    ImageSlot& mc = *Session().mcSlot;
    PlainRoleTree tree;
    FillRoleTree(tree);  // roles 4, 11, 5 and 8 checked
    // The library runs this function several times; memory freed by one run
    // may stay with the allocator, so growth is counted from before the first.
    static const long anonBefore = StatusKb("RssAnon");
    static long anonGrowth = 0;
    for (auto _ : state) {
        ApplyRoleSelection(nullptr, &tree);
        state.PauseTiming();
        if (!mc.ownsData) state.SkipWithError("nothing was built");
        anonGrowth = std::max(anonGrowth, StatusKb("RssAnon") - anonBefore);
        SetBorrowedData(mc, McResource());  // back to the embedded package
        state.ResumeTiming();
    }
    state.counters["package_mb"] = static_cast<double>(BuildPackage(tree)) / (1 << 20);
    state.counters["rss_anon_growth_mb"] = static_cast<double>(anonGrowth) / 1024;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * BuildPackage(tree));
}
BENCHMARK(BM_ApplyRoleSelection4Roles)->Unit(benchmark::kMillisecond);

// The same component bytes into a fresh buffer, as the build has to.
void BM_MemcpySameBytesFreshBuffer(benchmark::State& state) {
    const std::vector<std::span<const uint8_t>> parts = DefaultRoleComponents();
    size_t total = 0x10000;
    for (const std::span<const uint8_t> part : parts) total += part.size();
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> out(new uint8_t[total]);
        size_t at = 0x10000;
        for (const std::span<const uint8_t> part : parts) {
            std::memcpy(out.get() + at, part.data(), part.size());
            at += part.size();
        }
        benchmark::DoNotOptimize(out.get());
        state.PauseTiming();
        out.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(total));
}
BENCHMARK(BM_MemcpySameBytesFreshBuffer)->Unit(benchmark::kMillisecond);

// For reference: into a buffer whose pages are already mapped.
void BM_MemcpySameBytesWarmBuffer(benchmark::State& state) {
    const std::vector<std::span<const uint8_t>> parts = DefaultRoleComponents();
    size_t total = 0x10000;
    for (const std::span<const uint8_t> part : parts) total += part.size();
    std::vector<uint8_t> out(total, 0);
    for (auto _ : state) {
        size_t at = 0x10000;
        for (const std::span<const uint8_t> part : parts) {
            std::memcpy(out.data() + at, part.data(), part.size());
            at += part.size();
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(total));
}
BENCHMARK(BM_MemcpySameBytesWarmBuffer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
