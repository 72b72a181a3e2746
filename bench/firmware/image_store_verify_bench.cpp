// The time to verify the whole image store (every image hashed and compared
// with its SHA-256 digest), as a job does once before its first write and
// `kpxupdate images --verify` does; beside it a plain read of the same bytes
// (a sum over every 64-bit word), which bounds what any check can take.
//
// Goal: well under a second on this machine, so that nobody feels it. The
// wizard does it on Next of the review page, never before its first page
// (bench/gui/first_page_time.sh measures that page).
//   build/bench/firmware/image_store_verify_bench

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/mapped_file.h"
#include "firmware/image_store_format.h"

namespace {

struct MappedBuildStore {
    std::span<const uint8_t> bytes;
    std::vector<ImageStoreEntry> entries;
    ImageStoreDigests digests;
    bool ok = false;

    MappedBuildStore() {
        std::string fault;
        ok = MapReadOnlyFile(std::string(KPX_IMAGE_STORE_DIR) + "/kpximages.bin", bytes, fault) &&
             ReadImageStoreTable(bytes, entries, fault) && ReadImageStoreDigests(bytes, entries, digests, fault);
    }
};

const MappedBuildStore& Store() {
    static const MappedBuildStore store;
    return store;
}

void BM_VerifyWholeStore(benchmark::State& state) {
    const MappedBuildStore& store = Store();
    if (!store.ok) {
        state.SkipWithError("the build's image store cannot be read");
        return;
    }
    for (auto _ : state) {
        uint32_t bad = 0;
        std::string fault;
        const bool verified = VerifyImageStoreImages(store.bytes, store.entries, store.digests, bad, fault);
        benchmark::DoNotOptimize(verified);
        if (!verified) state.SkipWithError(fault.c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(store.bytes.size()));
}
BENCHMARK(BM_VerifyWholeStore)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadWholeStore(benchmark::State& state) {
    const MappedBuildStore& store = Store();
    for (auto _ : state) {
        uint64_t sum = 0;
        for (size_t at = 0; at + 8 <= store.bytes.size(); at += 8) {
            uint64_t word = 0;
            std::memcpy(&word, store.bytes.data() + at, 8);
            sum += word;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(store.bytes.size()));
}
BENCHMARK(BM_ReadWholeStore)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
