// The update history as a file: records appended line by line, read back
// with each start joined to its end; and the "did you mean" of mistyped
// commands.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/temporary_folder.h"
#include "cli/closest_name.h"
#include "engine/history_journal.h"
#include "engine/result_record.h"

namespace {

class HistoryJournalTest : public ::testing::Test {
protected:
    HistoryJournalTest() {
        folder_ = MakeTemporaryFolder("kpx-history-test-");
        path_ = (folder_ / "kpxconfig" / "history.jsonl").string();
    }
    ~HistoryJournalTest() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    HistoryEntry Update(const std::string& id, const std::string& serial) const {
        HistoryEntry entry;
        entry.id = id;
        entry.serial = serial;
        entry.start = "2026-12-15T10:00:00Z";
        HistoryModule ux;
        ux.module = "UX";
        ux.planned = "2.3.0";
        ux.before = "2.2.0";
        ux.checked = true;
        entry.modules = {ux};
        return entry;
    }
    void Append(const nlohmann::ordered_json& record) const {
        std::string error;
        ASSERT_TRUE(AppendHistoryRecord(path_, record, error)) << error;
    }

    std::filesystem::path folder_;
    std::string path_;
};

TEST_F(HistoryJournalTest, StartsJoinTheirEndsAndAStartAloneIsAnUpdateThatNeverEnded) {
    HistoryEntry first = Update("a", "A1B2C3D4");
    HistoryEntry second = Update("b", "B2C3D4E5");
    Append(HistoryStartRecord(first));
    Append(HistoryStartRecord(second));
    second.end = "2026-12-15T10:02:00Z";
    second.modules[0].after = "2.3.0";
    second.outcome = "success";
    second.rolesAfter = {4, 5};
    Append(HistoryEndRecord(second));
    // A crash in the middle of a write leaves a torn line; it is passed over.
    std::ofstream(path_, std::ios::app) << "{\"record\":\"end\",\"id\":\"a\",\"end\":";

    const std::vector<HistoryEntry> history = ReadHistory(path_);
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].id, "a");
    EXPECT_TRUE(history[0].end.empty());
    EXPECT_EQ(history[1].outcome, "success");
    EXPECT_EQ(history[1].modules[0].before, "2.2.0");
    EXPECT_EQ(history[1].modules[0].after, "2.3.0");
    EXPECT_EQ(history[1].rolesAfter, (std::vector<uint32_t>{4, 5}));

    HistoryEntry last;
    EXPECT_TRUE(LastUpdateUnfinished(history, "A1B2C3D4", last));
    EXPECT_EQ(last.id, "a");
    EXPECT_FALSE(LastUpdateUnfinished(history, "B2C3D4E5", last));
    EXPECT_FALSE(LastUpdateUnfinished(history, "C3D4E5F6", last));

    // A later update that ended clears the warning for that serial.
    HistoryEntry again = Update("c", "A1B2C3D4");
    again.end = "2026-12-15T11:00:00Z";
    Append(HistoryEndRecord(again));
    EXPECT_FALSE(LastUpdateUnfinished(ReadHistory(path_), "A1B2C3D4", last));
}

TEST_F(HistoryJournalTest, EachRecordIsOneLineAndTheFileIsTheUsersAlone) {
    Append(HistoryStartRecord(Update("a", "A1B2C3D4\nforged")));
    std::ifstream file(path_);
    std::string line;
    size_t lines = 0;
    while (std::getline(file, line)) ++lines;
    EXPECT_EQ(lines, 1u) << "a line break in a value stays escaped";
    EXPECT_EQ(std::filesystem::status(path_).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_TRUE(ReadHistory((folder_ / "missing.jsonl").string()).empty());
}

// The journal is read, never waited on: what is not a regular file is
// refused at once, damaged lines are counted and passed over, and of a long
// journal only the tail is read.
TEST_F(HistoryJournalTest, OnlyARegularFileIsReadAndOnlyItsTail) {
    const std::string fifo = (folder_ / "fifo.jsonl").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = (folder_ / "zero.jsonl").string();
    std::filesystem::create_symlink("/dev/zero", zero);
    const std::string folder = (folder_ / "folder.jsonl").string();
    std::filesystem::create_directory(folder);
    for (const std::string& odd : {fifo, zero, folder}) {
        SCOPED_TRACE(odd);
        HistoryReading reading;
        EXPECT_TRUE(ReadHistory(odd, kHistoryTailBytes, &reading).empty());
        EXPECT_FALSE(reading.problem.empty());
    }

    for (int i = 0; i < 100; ++i) {
        const std::string id = "u" + std::to_string(i);
        Append(HistoryStartRecord(Update(id, "A1B2C3D4")));
    }
    std::ofstream(path_, std::ios::app) << "not json\n{\"record\":\"start\"}\n";
    const uint64_t size = std::filesystem::file_size(path_);
    HistoryReading whole;
    EXPECT_EQ(ReadHistory(path_, size, &whole).size(), 100u);
    EXPECT_EQ(whole.damagedLines, 2u);
    EXPECT_FALSE(whole.onlyTail);
    HistoryReading tail;
    const std::vector<HistoryEntry> newest = ReadHistory(path_, size / 4, &tail);
    EXPECT_TRUE(tail.onlyTail);
    ASSERT_FALSE(newest.empty());
    EXPECT_LT(newest.size(), 30u);
    EXPECT_EQ(newest.back().id, "u99") << "the newest updates are the ones kept";
    EXPECT_EQ(tail.damagedLines, 2u) << "the line cut by the tail's start is not counted";
}

// Updates of several processes end in any order: a collector that has read
// up to one update gets every update written after it, one that was still
// running then included, and never one it has seen.
TEST_F(HistoryJournalTest, SinceAnUpdateGivesWhatWasWrittenAfterItInTheOrderWritten) {
    HistoryEntry slow = Update("slow", "A1B2C3D4");
    HistoryEntry fast = Update("fast", "B2C3D4E5");
    Append(HistoryStartRecord(slow));
    Append(HistoryStartRecord(fast));
    fast.end = "2026-12-15T10:01:00Z";
    fast.outcome = "success";
    Append(HistoryEndRecord(fast));  // a collection here has seen "fast" last
    slow.end = "2026-12-15T10:05:00Z";
    slow.outcome = "failure";
    Append(HistoryEndRecord(slow));
    HistoryEntry later = Update("later", "A1B2C3D4");
    Append(HistoryStartRecord(later));

    const std::vector<HistoryEntry> history = ReadHistory(path_);
    struct Case {
        const char* since;
        bool known;
        std::vector<std::string> ids;
    };
    const Case kCases[] = {
        {"fast", true, {"slow", "later"}},
        {"slow", true, {"later"}},
        {"later", true, {}},
        {"elsewhere", false, {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.since);
        std::vector<HistoryEntry> newer;
        EXPECT_EQ(HistorySince(history, c.since, newer), c.known);
        std::vector<std::string> ids;
        for (const HistoryEntry& entry : newer) ids.push_back(entry.id);
        EXPECT_EQ(ids, c.ids);
    }
}

// Journals written before the result record keep their completion line as
// the outcome; read back, they give a record of the same shape.
TEST_F(HistoryJournalTest, AnOlderProgramsEndRecordReadsAsAResultRecord) {
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
    std::ofstream(path_) << R"({"record":"end","id":"old","start":"s","end":"e","serial":"A1B2C3D4",)"
                            R"("modules":[{"module":"UX","checked":true,"state":"running","after":"2.3.0"}],)"
                            R"("outcome":"SUCCESS","error":"","seconds":12.5})"
                         << "\n"
                         << R"({"record":"end","id":"older","start":"s","end":"e","serial":"A1B2C3D4",)"
                            R"("modules":[{"module":"UX","checked":true,"state":"partly-written"}],)"
                            R"("outcome":"FAILURE: *** Image upload failed.","error":"*** Image upload failed."})"
                         << "\n";
    const std::vector<HistoryEntry> history = ReadHistory(path_);
    ASSERT_EQ(history.size(), 2u);
    const nlohmann::ordered_json success = ResultRecord(history[0]);
    EXPECT_EQ(success["outcome"], "success");
    EXPECT_EQ(success["changed"], true) << "UX runs what was written";
    EXPECT_EQ(success["historyId"], "old");
    EXPECT_EQ(success["schema"], 2) << "an old line is printed in the record's current shape";
    const nlohmann::ordered_json failure = ResultRecord(history[1]);
    EXPECT_EQ(failure["outcome"], "failure");
    EXPECT_EQ(failure["error"], "*** Image upload failed.");
    EXPECT_EQ(failure["changed"], true);
}

TEST(ClosestNameTest, ATypingSlipFindsTheCommandAndAnythingElseFindsNone) {
    const std::vector<std::string> commands = {"list",   "images", "roles",   "plan",
                                               "update", "export", "history", "doctor"};
    const struct {
        const char* typed;
        const char* closest;
    } cases[] = {
        {"updat", "update"},  {"upadte", "update"}, {"lsit", "list"}, {"hist", "history"},
        {"docter", "doctor"}, {"flash", ""},        {"u", ""},        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ClosestName(c.typed, commands), c.closest) << c.typed;
}

}  // namespace
