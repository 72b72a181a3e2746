// Only the right bytes reach an instrument: an image store whose images do
// not match their digests, and a package that is another instrument's or a
// forged one, are refused before anything is written, in one line that
// names the store and the image, or says whose the package looks like. The
// record then names the release and the digest of each image written.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/crc32_cksum.h"
#include "base/little_endian.h"
#include "base/sha256.h"
#include "cli/program_run.h"
#include "firmware/image_store_format.h"
#include "firmware/package_format.h"
#include "support/file_contents.h"
#include "support/scratch_folder.h"

using namespace kpx;

namespace {

using Bytes = std::vector<uint8_t>;

// The files of a simulated bench's state folder and when each was written:
// the simulator writes an instrument's file at every erase and write.
std::map<std::string, std::filesystem::file_time_type> FlashWriteTimes(const std::string& folder) {
    std::map<std::string, std::filesystem::file_time_type> times;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored))
        if (entry.is_regular_file()) times[entry.path().string()] = entry.last_write_time();
    return times;
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string BuildFile(const std::string& name) {
    return (std::filesystem::path(KPXUPDATE_PROGRAM).parent_path() / name).string();
}

std::string Sha256HexOf(const Bytes& bytes) {
    Sha256Digest digest{};
    EXPECT_TRUE(Sha256Of(bytes, digest));
    return Sha256Hex(digest);
}

// The build's store with its table read, to damage it where an image lies.
struct Store {
    Bytes bytes;
    std::vector<ImageStoreEntry> entries;

    const ImageStoreEntry& Entry(uint32_t id) const {
        return *std::find_if(entries.begin(), entries.end(), [id](const ImageStoreEntry& e) { return e.id == id; });
    }
    size_t EntryAt(uint32_t id) const {
        const auto found =
            std::find_if(entries.begin(), entries.end(), [id](const ImageStoreEntry& e) { return e.id == id; });
        return store::kTableAt + static_cast<size_t>(found - entries.begin()) * store::kEntrySize;
    }
    // After a table was changed on purpose: its own check holds again, so
    // that only the digests can find the change.
    void Reseal() {
        const size_t count = ReadLe32(bytes, store::kCountAt);
        WriteLe32(bytes, store::kTableCheckAt,
                  Crc32Cksum(std::span<const uint8_t>(bytes).subspan(store::kTableAt, count * store::kEntrySize)));
    }
};

Store BuildStore() {
    Store store;
    store.bytes = FileBytes(BuildFile("kpximages.bin"));
    std::string fault;
    EXPECT_TRUE(ReadImageStoreTable(store.bytes, store.entries, fault)) << fault;
    return store;
}

struct StoreDamage {
    const char* what;
    std::function<void(Store&)> apply;
    const char* says;  // after "The image store PATH "
};

void FlipInside(Store& s, uint32_t id) { s.bytes[s.Entry(id).offset + s.Entry(id).size / 2] ^= 0x01; }

}  // namespace

TEST(ImageTrustProgram, ADamagedImageStoreIsRefusedBeforeAnyWrite) {
    ScratchFolder folder;
    const Store good = BuildStore();
    ASSERT_FALSE(good.entries.empty());
    const StoreDamage kDamages[] = {
        {"UX flipped", [](Store& s) { FlipInside(s, 132); }, "is damaged: image UX (132) does not match"},
        {"UF flipped", [](Store& s) { FlipInside(s, 134); }, "is damaged: image UF (134) does not match"},
        {"BF flipped", [](Store& s) { FlipInside(s, 137); }, "is damaged: image BF (137) does not match"},
        {"PD flipped", [](Store& s) { FlipInside(s, 140); }, "is damaged: image PD (140) does not match"},
        {"PX flipped", [](Store& s) { FlipInside(s, 141); }, "is damaged: image PX (141) does not match"},
        {"MC flipped", [](Store& s) { FlipInside(s, 130); }, "is damaged: image MC (130) does not match"},
        {"release changed", [](Store& s) { FlipInside(s, store::kReleaseEntry); },
         "is damaged: image release (1000) does not match"},
        {"4 MB of MC zeroed",
         [](Store& s) {
             // Inside the first component's body: its filler, which the
             // package check looks at, stays.
             const ImageStoreEntry& mc = s.Entry(130);
             std::fill_n(s.bytes.begin() + mc.offset + package::kFirstComponentOffset + (1u << 20), 4u << 20, 0);
         },
         "is damaged: image MC (130) does not match"},
        {"PD and PX swapped",
         [](Store& s) {
             const size_t pd = s.EntryAt(140);
             const size_t px = s.EntryAt(141);
             for (size_t field = 4; field < store::kEntrySize; field += 4) {
                 const uint32_t value = ReadLe32(s.bytes, pd + field);
                 WriteLe32(s.bytes, pd + field, ReadLe32(s.bytes, px + field));
                 WriteLe32(s.bytes, px + field, value);
             }
             s.Reseal();
         },
         "is damaged: image PD (140) does not match"},
        {"the store's digest changed", [](Store& s) { s.bytes[s.Entry(store::kDigestEntry).offset] ^= 0x01; },
         "is damaged: its digest entry does not match its own digest"},
        {"no digests",
         [](Store& s) {
             // The digest entry is the last: the store ends where the image
             // before it ends, and its table no longer lists it.
             const ImageStoreEntry& last = s.entries[s.entries.size() - 2];
             s.bytes.resize(last.offset + last.size);
             const uint32_t count = static_cast<uint32_t>(s.entries.size() - 1);
             WriteLe32(s.bytes, store::kCountAt, count);
             WriteLe64(s.bytes, store::kLengthAt, s.bytes.size());
             std::fill_n(s.bytes.begin() + store::kTableAt + count * store::kEntrySize, store::kEntrySize, 0);
             s.Reseal();
         },
         "is damaged: it carries no SHA-256 digests of its images"},
    };
    const std::string damaged = folder / "damaged.bin";
    for (const StoreDamage& damage : kDamages) {
        SCOPED_TRACE(damage.what);
        Store store = good;
        damage.apply(store);
        WriteFileBytes(damaged, store.bytes);
        const std::string says = "The image store " + damaged + " " + damage.says;
        // A fresh instrument that needs every module: only a refusal keeps
        // its state folder empty.
        const std::string state = folder / (std::string("state-") + damage.what);
        const std::vector<std::string> bench = {"KPX_SIMULATOR=KPX-655@A1B2C3D4", kVirtualTime, "KPX_SIM_STATE=" + state,
                                                "KPX_STATE_DIR=" + folder / "history", "KPX_IMAGES=" + damaged};
        const ProgramRun update = RunKpxupdate({"update", "--yes", "--json"}, bench);
        EXPECT_EQ(update.exitStatus, 1);
        // A store refused when it is opened is the loader's box, a JSON line.
        EXPECT_NE((update.err + update.out).find(says), std::string::npos) << update.err << update.out;
        EXPECT_TRUE(update.JsonLinesOfType("log").empty()) << "no job";
        EXPECT_TRUE(FlashWriteTimes(state).empty()) << "nothing was erased or written";
        const ProgramRun verify = RunKpxupdate({"images", "--verify", "--images", damaged});
        EXPECT_EQ(verify.exitStatus, 1);
        EXPECT_NE(verify.err.find(says), std::string::npos) << verify.err;
    }

    // The build's own store passes, and shows what a site compares.
    const ProgramRun images = RunKpxupdate({"images", "--verify", "--json"});
    ASSERT_EQ(images.exitStatus, 0) << images.err;
    const nlohmann::json storeLine = images.JsonLinesOfType("store").at(0);
    EXPECT_EQ(storeLine["sha256"].get<std::string>().size(), 64u);
    EXPECT_EQ(storeLine["verified"], true);
    for (const nlohmann::json& image : images.JsonLinesOfType("image")) {
        const uint32_t id = image["name"] == "UX"   ? 132
                            : image["name"] == "UF" ? 134
                            : image["name"] == "BF" ? 137
                            : image["name"] == "PD" ? 140
                            : image["name"] == "PX" ? 141
                                                    : 130;
        const ImageStoreEntry& entry = good.Entry(id);
        EXPECT_EQ(image["sha256"], Sha256HexOf(Bytes(good.bytes.begin() + entry.offset,
                                                      good.bytes.begin() + entry.offset + entry.size)))
            << image["name"];
    }
}

TEST(ImageTrustProgram, TheRecordNamesTheReleaseAndTheDigestOfEveryImageWritten) {
    ScratchFolder folder;
    const std::vector<std::string> bench = {kOne630, kVirtualTime, "KPX_SIM_STATE=" + folder / "state",
                                            "KPX_STATE_DIR=" + folder / "history"};
    const ProgramRun images = RunKpxupdate({"images", "--json"});
    ASSERT_EQ(images.exitStatus, 0) << images.err;
    const std::string release = images.JsonLinesOfType("store").at(0)["release"];
    ASSERT_FALSE(release.empty());
    std::map<std::string, std::string> stored;
    for (const nlohmann::json& image : images.JsonLinesOfType("image")) stored[image["name"]] = image["sha256"];

    // Another release is refused before anything, by plan and update alike,
    // and by every child of update --all.
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"plan"}, {"update", "--yes"}, {"update", "--all", "--yes"}}) {
        std::vector<std::string> args = command;
        args.insert(args.end(), {"--expect-release", "1999.1", "--json"});
        const ProgramRun refused = RunKpxupdate(args, bench);
        EXPECT_EQ(refused.exitStatus, 1) << command.back();
        EXPECT_NE(refused.err.find("is of release " + release + ", not of release 1999.1"), std::string::npos)
            << refused.err;
        EXPECT_TRUE(FlashWriteTimes(folder / "state").empty()) << command.back();
    }

    const ProgramRun update = RunKpxupdate({"update", "--yes", "--json", "--expect-release", release}, bench);
    ASSERT_EQ(update.exitStatus, 0) << update.err;
    const nlohmann::json record = update.JsonLinesOfType("result").at(0);
    EXPECT_EQ(record["schema"], 2);
    EXPECT_EQ(record["release"], release);
    for (const nlohmann::json& module : record["modules"]) {
        SCOPED_TRACE(module.dump());
        const std::string name = module["module"];
        if (module["state"] == "not-started") {
            EXPECT_FALSE(module.contains("sha256"));
        } else if (name == "MC") {
            // Rebuilt from the chosen roles: not the store's whole package.
            EXPECT_EQ(module["sha256"].get<std::string>().size(), 64u);
            EXPECT_NE(module["sha256"], stored["MC"]);
        } else {
            EXPECT_EQ(module["sha256"], stored[name]);
        }
    }
    // The journal keeps them, and history prints them again.
    const ProgramRun history = RunKpxupdate({"history", "--json"}, bench);
    ASSERT_EQ(history.exitStatus, 0) << history.err;
    const nlohmann::json again = history.JsonLinesOfType("result").at(0);
    EXPECT_EQ(again["release"], release);
    EXPECT_EQ(again["modules"], record["modules"]);
}

namespace {

struct Forgery {
    const char* what;
    std::function<void(Bytes&)> apply;
    const char* says;
};

void SetWord(Bytes& p, size_t at, uint32_t value) {
    WriteLe32(p, at, value);
    StoreHeaderCheck(p);
}

}  // namespace

TEST(ImageTrustProgram, AForeignOrForgedPackageIsRefusedBeforeAnyWriteSayingWhoseItLooksLike) {
    ScratchFolder folder;
    // A DisplayPort package of two components, as a builder writes one: the
    // KPX-738 of the DisplayPort group takes it.
    const std::string dp = folder / "dp.rbf";
    const ProgramRun exported = RunKpxupdate({"export", "KPX-630", "--roles", "4,11", "-o", dp});
    ASSERT_EQ(exported.exitStatus, 0) << exported.err;
    const Bytes original = FileBytes(dp);
    const std::string kpx630 = folder / "kpx630.rbf";
    ASSERT_EQ(RunKpxupdate({"export", "KPX-630", "-o", kpx630}).exitStatus, 0);

    const std::string state = folder / "state";
    const std::vector<std::string> bench = {"KPX_SIMULATOR=KPX-738@C7C3C8C1", kVirtualTime, "KPX_SIM_STATE=" + state,
                                            "KPX_STATE_DIR=" + folder / "history"};
    // The plan shows the file given, not the header file beside the program.
    const ProgramRun plan = RunKpxupdate({"plan", "--package", dp, "--json"}, bench);
    ASSERT_EQ(plan.exitStatus, 0) << plan.err;
    for (const nlohmann::json& row : plan.JsonLinesOfType("module"))
        if (row["module"] == "Main") {
            // In the form the instrument reports its Main version: the
            // file's first component, not the DisplayPort header file's.
            EXPECT_EQ(row["new"], "1.0.22/1.9.72") << "the version of the file given";
        }
    // Pinned: the right digest passes, another is refused.
    const ProgramRun pinned = RunKpxupdate({"plan", "--package", dp, "--sha256", Sha256HexOf(original)}, bench);
    EXPECT_EQ(pinned.exitStatus, 0) << pinned.err;
    const ProgramRun first = RunKpxupdate({"update", "--yes"}, bench);
    ASSERT_EQ(first.exitStatus, 0) << first.err;
    const auto before = FlashWriteTimes(state);
    ASSERT_FALSE(before.empty());

    const std::string wrongPin(64, '0');
    const Forgery kForgeries[] = {
        {"a KPX-630 package", nullptr, "make it a package for series-6 models (KPX-630), not one for KPX-738"},
        {"the HDMI group's header", nullptr, "it looks like the HDMI group's header file (KPX-736"},
        {"count lowered",
         [](Bytes& p) { SetWord(p, package::kCountAt, 1); },
         "its header is not one a package builder writes: it counts 1 components but lists component 2"},
        {"offset off a word",
         [](Bytes& p) { SetWord(p, package::kOffsetsAt + 4, ReadLe32(p, package::kOffsetsAt + 4) + 2); },
         "component 2 starts at 0x"},
        {"header words 0", [](Bytes& p) { SetWord(p, package::kHeaderWordsAt, 0); }, "it gives 0 header words"},
        {"header words huge", [](Bytes& p) { SetWord(p, package::kHeaderWordsAt, 0x7FFFFFFF); },
         "it gives 2147483647 header words"},
        {"version all ones", [](Bytes& p) { SetWord(p, package::kVersionAt, 0xFFFFFFFF); },
         "its version word 0xFFFFFFFF is no version"},
        {"random id word", [](Bytes& p) { SetWord(p, package::kIdWordsAt, 0x3A7C91E5); },
         "component 1 has the id word 0x3A7C91E5, which names no role"},
        {"id word of no role", [](Bytes& p) { SetWord(p, package::kIdWordsAt + 4, 0xFF0F70F0); },
         "component 2 has the id word 0xFF0F70F0, which names no role"},
        {"pinned to other bytes", [](Bytes&) {}, "has the SHA-256 "},
    };
    const std::string forged = folder / "forged.rbf";
    const std::vector<std::string> kCommands[] = {{"update", "--yes"}, {"plan"}, {"update", "--all", "--yes"}};
    for (const Forgery& forgery : kForgeries) {
        std::string file = forged;
        if (forgery.apply) {
            Bytes bytes = original;
            forgery.apply(bytes);
            WriteFileBytes(forged, bytes);
        } else {
            file = std::string(forgery.what) == "a KPX-630 package" ? kpx630 : BuildFile("a10_hdtrx_hdr.rbf");
        }
        const bool pin = std::string(forgery.what) == "pinned to other bytes";
        for (const std::vector<std::string>& command : kCommands) {
            SCOPED_TRACE(std::string(forgery.what) + ": " + command.back());
            std::vector<std::string> args = command;
            args.insert(args.end(), {"--package", file, "--json"});
            if (pin) args.insert(args.end(), {"--sha256", wrongPin});
            const ProgramRun run = RunKpxupdate(args, bench);
            EXPECT_EQ(run.exitStatus, 1);
            // update --all --json tells a child's refusal in its JSON lines.
            const std::string said = run.err + run.out;
            EXPECT_NE(said.find(forgery.says), std::string::npos) << said;
            if (!pin) {
                EXPECT_NE(said.find("Could not load " + file + " to KPX-738 [C7C3C8C1]: "), std::string::npos);
            }
            EXPECT_TRUE(run.JsonLinesOfType("log").empty()) << "no job";
            EXPECT_TRUE(FlashWriteTimes(state) == before) << "the instrument's flash is as it was";
        }
    }
}
