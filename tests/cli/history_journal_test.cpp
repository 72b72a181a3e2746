// The update history as a file: records appended line by line, read back
// with each start joined to its end; and the "did you mean" of mistyped
// commands.

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "base/temporary_folder.h"
#include "cli/options/closest_name.h"
#include "base/random_bytes.h"
#include "engine/history_cursor.h"
#include "engine/history_journal.h"
#include "engine/result_record.h"
#include "support/file_contents.h"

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

// Any member of the bench's group can write a line of any shape into its
// own journal: a field of the wrong type, a number too big, a nesting too
// deep, a line too long. Each such line is counted and passed over whole;
// the updates around it read as written.
TEST_F(HistoryJournalTest, ALineWithAFieldOfTheWrongTypeIsPassedOverAndNothingAborts) {
    const nlohmann::ordered_json kWrong[] = {
        "text", 7, -1, 0.5, true, nullptr, nlohmann::ordered_json::array({1}), {{"a", 1}},
        nlohmann::ordered_json::parse("18446744073709551616"), 4294967296u,
    };
    HistoryEntry done = Update("done", "A1B2C3D4");
    done.end = "2026-12-15T10:02:00Z";
    done.outcome = "success";
    done.rolesAfter = {4};
    const nlohmann::ordered_json good = HistoryEndRecord(done);
    std::vector<std::string> fields;
    for (const auto& [key, value] : good.items()) fields.push_back(key);
    for (const char* extra : {"t", "event", "pid", "module", "state", "bytesWritten", "bytesTotal"})
        fields.push_back(extra);
    size_t cases = 0;
    for (const std::string& field : fields) {
        for (const nlohmann::ordered_json& wrong : kWrong) {
            nlohmann::ordered_json record = good;
            record[field] = wrong;
            nlohmann::ordered_json inModule = good;
            inModule["modules"][0][field] = wrong;
            for (const nlohmann::ordered_json& written : {record, inModule}) {
                // As the reader sees it, once written and parsed back.
                const auto bad = nlohmann::ordered_json::parse(written.dump());
                if (HistoryRecordFits(bad)) continue;  // the same type as before: nothing wrong
                SCOPED_TRACE(bad.dump());
                ++cases;
                const std::string text = HistoryStartRecord(Update("before", "A1B2C3D4")).dump() + "\n" +
                                         bad.dump() + "\n" + good.dump() + "\n";
                HistoryReading reading;
                const std::vector<HistoryEntry> history = HistoryOfText(text, &reading);
                EXPECT_EQ(reading.damagedLines, 1u);
                ASSERT_EQ(history.size(), 2u);
                EXPECT_EQ(history[1].outcome, "success");
                EXPECT_TRUE(history[0].end.empty()) << "a line passed over never ends an update";
            }
        }
    }
    EXPECT_GT(cases, 150u);

    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::string longLine =
        HistoryStartRecord(Update(std::string(kHistoryLineMaxBytes, 'x'), "A1B2C3D4")).dump() + "\n";
    for (const std::string& odd : {deep + "\n", longLine, std::string("{\"record\":\"start\",\"id\":\"a\"") + "\n"}) {
        HistoryReading reading;
        EXPECT_TRUE(HistoryOfText(odd, &reading).empty());
        EXPECT_EQ(reading.damagedLines, 1u);
    }
}

// What stands where a journal should be and is not the account's own
// regular file is refused, for writing and for reading: a link planted to
// another file, a FIFO that would swallow the records, another account's
// file.
TEST_F(HistoryJournalTest, ALinkAFifoOrAnotherAccountsFileInPlaceOfTheJournalIsRefused) {
    std::filesystem::create_directories(folder_ / "kpxconfig");
    const std::string target = (folder_ / "precious").string();
    std::ofstream(target) << "secret\n";
    const std::filesystem::perms targetMode = std::filesystem::status(target).permissions();
    struct Case {
        const char* name;
        bool needsRoot;
        void (*make)(const std::string& journal, const std::string& target);
    };
    const Case kCases[] = {
        {"link", false, [](const std::string& journal, const std::string& target) {
             std::filesystem::create_symlink(target, journal);
         }},
        {"fifo", false, [](const std::string& journal, const std::string&) { mkfifo(journal.c_str(), 0600); }},
        {"another account's file", true, [](const std::string& journal, const std::string&) {
             std::ofstream(journal) << "";
             ASSERT_EQ(chown(journal.c_str(), 65534, 65534), 0);
         }},
        {"a file others may write", false, [](const std::string& journal, const std::string&) {
             std::ofstream(journal) << "";
             chmod(journal.c_str(), 0666);
         }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0) continue;
        std::filesystem::remove(path_);
        c.make(path_, target);
        std::string error;
        EXPECT_FALSE(AppendHistoryRecord(path_, HistoryStartRecord(Update("a", "A1B2C3D4")), error));
        EXPECT_NE(error.find("refused"), std::string::npos) << error;
        HistoryReading reading;
        EXPECT_TRUE(ReadHistory(path_, kHistoryTailBytes, &reading).empty());
        if (std::string(c.name) != "another account's file") {
            EXPECT_NE(reading.problem.find("refused"), std::string::npos);
        }
        EXPECT_EQ(FileText(target), "secret\n") << "the link's target is untouched";
    }
    EXPECT_EQ(std::filesystem::status(target).permissions(), targetMode)
        << "no mode changed on a file this process did not make";
}

// In a shared folder each account's file holds its own updates: a record
// with the same id in another account's file changes nothing of ours, and
// the account shown is the file's owner, whatever the lines say.
TEST_F(HistoryJournalTest, AnotherAccountsFileNeverChangesOurUpdateAndTheOwnerIsTheAccount) {
    if (geteuid() != 0) GTEST_SKIP() << "needs a file of another account";
    HistoryEntry ours = Update("same", "A1B2C3D4");
    ours.user = "forged-in-our-line";
    ours.end = "2026-12-15T10:02:00Z";
    ours.outcome = "success";
    Append(HistoryEndRecord(ours));
    const std::string theirs = (folder_ / "kpxconfig" / "history-65534.jsonl").string();
    HistoryEntry forged = ours;
    forged.outcome = "failure";
    forged.user = "root";
    forged.end = "2026-12-15T10:03:00Z";
    std::ofstream(theirs) << HistoryEndRecord(forged).dump() << "\n";
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    chmod(theirs.c_str(), 0640);

    HistoryReading reading;
    const std::vector<HistoryEntry> history = ReadHistoryFiles({{path_, false}, {theirs, false}}, kHistoryTailBytes, &reading);
    EXPECT_TRUE(reading.problem.empty()) << reading.problem;
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].outcome, "success");
    EXPECT_EQ(history[0].user, "root") << "the owner of the file, not the line";
    EXPECT_EQ(history[1].outcome, "failure");
    EXPECT_NE(history[1].user, "root");
}

// A full disk as the end record is written: the line that did not fit is
// taken back whole, and the update keeps the end written as its job ended.
TEST_F(HistoryJournalTest, ALineThatDoesNotFitIsTakenBackAndTheEarlierEndStands) {
    HistoryEntry update = Update("u", "A1B2C3D4");
    Append(HistoryStartRecord(update));
    update.end = "2026-12-15T10:02:00Z";
    update.outcome = "success";
    Append(HistoryEndRecord(update));
    const std::string before = FileText(path_);
    update.error = std::string(4000, 'e');  // the second end, after the reading: longer than the room left
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The file may grow by 100 bytes: the write stops there, as on a full disk.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(before.size() + 100), static_cast<rlim_t>(before.size() + 100)};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string error;
        _exit(AppendHistoryRecord(path_, HistoryEndRecord(update), error) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the append failed";
    EXPECT_EQ(FileText(path_), before) << "nothing of the line is left";

    HistoryReading reading;
    const std::vector<HistoryEntry> history = ReadHistory(path_, kHistoryTailBytes, &reading);
    EXPECT_EQ(reading.damagedLines, 0u);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].outcome, "success") << "never \"did not finish\"";
    // A torn last line (a crash in the middle of a write) is damage, never
    // the end of the update.
    std::ofstream(path_, std::ios::app) << R"({"record":"end","id":"u","outcome":"fail)";
    const std::vector<HistoryEntry> torn = ReadHistory(path_, kHistoryTailBytes, &reading);
    ASSERT_EQ(torn.size(), 1u);
    EXPECT_EQ(torn[0].outcome, "success");
}

// The states as the job went: an update that never ended says what each
// module's flash holds by its last line, and no module it sent nothing to
// is called anything but not started.
TEST_F(HistoryJournalTest, AnUnfinishedUpdateTellsTheStatesItsLinesGave) {
    HistoryEntry update = Update("k", "A1B2C3D4");
    HistoryModule uf = update.modules[0];
    uf.module = "UF";
    update.modules.push_back(uf);
    Append(HistoryStartRecord(update));
    HistoryModule ux = update.modules[0];
    ux.state = ModuleState::Erased;
    Append(HistoryStateRecord("k", "2026-12-15T10:00:01Z", ux, "erase-started"));
    ux.state = ModuleState::PartlyWritten;
    ux.bytesWritten = 4096;
    Append(HistoryStateRecord("k", "2026-12-15T10:00:02Z", ux, "write-started"));

    const std::vector<HistoryEntry> history = ReadHistory(path_);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].outcome, kOutcomeUnfinished);
    const nlohmann::ordered_json record = ResultRecord(history[0]);
    EXPECT_EQ(record["outcome"], "unfinished");
    EXPECT_EQ(record["changed"], true);
    EXPECT_EQ(record["modules"][0]["state"], "partly-written");
    EXPECT_EQ(record["modules"][0]["bytesWritten"], 4096);
    EXPECT_EQ(record["modules"][1]["state"], "not-started") << "its part never began";

    // An older program's start alone cannot tell: never "not-started".
    std::filesystem::remove(path_);
    Append(HistoryStartRecord(Update("old", "A1B2C3D4")));
    EXPECT_EQ(ResultRecord(ReadHistory(path_).at(0))["modules"][0]["state"], "partly-written");
}

// A collector's cursor: everything written since, once; an update that had
// not ended when collected comes again; an old id still works as before.
TEST_F(HistoryJournalTest, TheCursorDeliversWhatIsNewAndKeepsWhatHadNotEnded) {
    Append(HistoryStartRecord(Update("a", "A1B2C3D4")));
    HistoryReading first;
    std::vector<HistoryEntry> history = ReadHistory(path_, kHistoryTailBytes, &first);
    ASSERT_EQ(history.size(), 1u);
    // As if it were running when collected: held as pending.
    history[0].outcome = kOutcomeRunning;
    const std::string text = EncodeHistoryCursor(CursorAfter(first, history));
    HistoryCursor cursor;
    ASSERT_TRUE(DecodeHistoryCursor(text, cursor));
    ASSERT_EQ(cursor.pending.size(), 1u);
    EXPECT_FALSE(DecodeHistoryCursor("vm-4242-81234", cursor)) << "an update's id is no cursor";
    EXPECT_FALSE(DecodeHistoryCursor("c1zz", cursor));
    ASSERT_TRUE(DecodeHistoryCursor(text, cursor));

    HistoryEntry b = Update("b", "B2C3D4E5");
    b.end = "2026-12-15T10:01:00Z";
    b.outcome = "success";
    Append(HistoryEndRecord(b));
    HistoryReading second;
    const std::vector<HistoryEntry> now = ReadHistory(path_, kHistoryTailBytes, &second);
    std::vector<std::string> ids;
    for (const HistoryEntry& entry : HistoryAfterCursor(now, second, cursor)) ids.push_back(entry.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b"})) << "a again, since it had not ended";

    const HistoryCursor next = CursorAfter(second, HistoryAfterCursor(now, second, cursor));
    EXPECT_TRUE(next.pending.empty()) << "unfinished, not running: nothing more will come of it";
    EXPECT_TRUE(HistoryAfterCursor(now, second, next).empty());

    // The file put in its place (rotated): all of it is new.
    HistoryCursor replaced = next;
    replaced.files[0].identity += 1;
    EXPECT_EQ(HistoryAfterCursor(now, second, replaced).size(), 2u);
}

TEST(RandomBytesTest, IdsGetADifferentRandomPartEachTime) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string hex = RandomHex(8);
        EXPECT_EQ(hex.size(), 16u);
        seen.insert(hex);
    }
    EXPECT_EQ(seen.size(), 100u);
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
