/*
 * Packs a collector's place in the journals into one word of text and picks the updates that are
 * new since then. A collection decodes the cursor, filters the history with HistoryAfterCursor and
 * builds the next cursor with CursorAfter from the same reading. An entry's last offset is
 * compared with the old end of its file, and the ends in the reading are stored for the next
 * round.
 */
#include "engine/history_cursor.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace {

constexpr char kCursorMark[] = "c1";
// A cursor is read from a command line: no more than a collector could
// have been handed for a bench's journals.
constexpr size_t kCursorMaxChars = 1u << 20;

std::string Hex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

int Digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Bytes must come as pairs of lower-case digits, as Hex writes them: 7b gives one byte, 0x7B,
// while 7B or a lone 7 is refused.
bool Unhex(std::string_view text, std::string& bytes) {
    if (text.size() % 2 != 0) return false;
    bytes.clear();
    for (size_t at = 0; at < text.size(); at += 2) {
        const int high = Digit(text[at]);
        const int low = Digit(text[at + 1]);
        if (high < 0 || low < 0) return false;
        bytes += static_cast<char>(high << 4 | low);
    }
    return true;
}

const JournalPosition* PositionOf(const std::vector<JournalPosition>& files, const std::string& name) {
    const auto found =
        std::find_if(files.begin(), files.end(), [&name](const JournalPosition& file) { return file.name == name; });
    return found == files.end() ? nullptr : &*found;
}

}  // namespace

std::string EncodeHistoryCursor(const HistoryCursor& cursor) {
    nlohmann::json files = nlohmann::json::array();
    for (const JournalPosition& file : cursor.files) files.push_back({file.name, file.identity, file.end});
    nlohmann::json pending = nlohmann::json::array();
    for (const HistoryCursor::Pending& update : cursor.pending) pending.push_back({update.journal, update.id});
    const nlohmann::json whole{{"f", files}, {"p", pending}};
    // Bytes that are not UTF-8 are replaced, since dump would otherwise throw on such a file name.
    return kCursorMark + Hex(whole.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Checks each value's type before reading it, so a bad text gives false and no exception. The
// cursor is emptied first but may hold the items before a bad one when false is returned; use it
// only after true.
bool DecodeHistoryCursor(const std::string& text, HistoryCursor& cursor) {
    cursor = {};
    std::string bytes;
    if (text.size() > kCursorMaxChars || !text.starts_with(kCursorMark) ||
        !Unhex(std::string_view(text).substr(sizeof kCursorMark - 1), bytes))
        return false;
    const nlohmann::json whole = nlohmann::json::parse(bytes, nullptr, false);
    if (whole.is_discarded() || !whole.is_object()) return false;
    const auto files = whole.find("f");
    const auto pending = whole.find("p");
    if (files == whole.end() || !files->is_array() || pending == whole.end() || !pending->is_array()) return false;
    for (const auto& file : *files) {
        if (!file.is_array() || file.size() != 3 || !file[0].is_string() || !file[1].is_number_unsigned() ||
            !file[2].is_number_unsigned())
            return false;
        cursor.files.push_back({file[0].get<std::string>(), file[1].get<uint64_t>(), file[2].get<uint64_t>()});
    }
    for (const auto& update : *pending) {
        if (!update.is_array() || update.size() != 2 || !update[0].is_string() || !update[1].is_string()) return false;
        cursor.pending.push_back({update[0].get<std::string>(), update[1].get<std::string>()});
    }
    return true;
}

std::vector<HistoryEntry> HistoryAfterCursor(const std::vector<HistoryEntry>& history, const HistoryReading& reading,
                                             const HistoryCursor& cursor) {
    std::vector<HistoryEntry> newer;
    for (const HistoryEntry& entry : history) {
        // An update whose process died writes no further line, so its offset alone would not bring
        // it back; its place in the pending list does.
        const bool pending = std::any_of(cursor.pending.begin(), cursor.pending.end(),
                                         [&entry](const HistoryCursor::Pending& update) {
                                             return update.journal == entry.journal && update.id == entry.id;
                                         });
        const JournalPosition* was = PositionOf(cursor.files, entry.journal);
        const JournalPosition* now = PositionOf(reading.positions, entry.journal);
        // A file the collector has not seen, or one put in the place of the
        // one it had read (or cut shorter): all of it is new.
        const bool fileNew = was == nullptr || now == nullptr || was->identity != now->identity || now->end < was->end;
        // fileNew is tested before was is used, as it covers the null case. With an old end of
        // 500, an update whose last line ends at 500 was delivered before and one ending at 620 is
        // new.
        if (pending || fileNew || entry.lastOffset > was->end) newer.push_back(entry);
    }
    return newer;
}

HistoryCursor CursorAfter(const HistoryReading& reading, const std::vector<HistoryEntry>& delivered) {
    HistoryCursor cursor;
    cursor.files = reading.positions;
    // An update found unfinished is not kept pending: if it writes another line after all, that
    // line lies past the stored end and brings it back.
    for (const HistoryEntry& entry : delivered)
        if (!entry.Finished() && entry.outcome == kOutcomeRunning) cursor.pending.push_back({entry.journal, entry.id});
    return cursor;
}
