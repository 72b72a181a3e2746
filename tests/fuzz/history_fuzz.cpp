// Arbitrary bytes as an update history journal, which any account of a bench
// may have written: the reader must never abort, every entry it gives must
// render as a result record and as the text history shows, and a line it
// passes over must be counted.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/history_cursor.h"
#include "engine/history_journal.h"
#include "engine/result_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    HistoryReading reading;
    const std::vector<HistoryEntry> history = HistoryOfText(text, &reading);
    size_t lines = 0;
    for (const char c : text) lines += c == '\n' ? 1 : 0;
    if (reading.damagedLines > lines + 1 || history.size() > lines) __builtin_trap();
    for (const HistoryEntry& entry : history) {
        const nlohmann::ordered_json record = ResultRecord(entry);
        (void)record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        (void)HistoryEndRecord(entry).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
    // The same bytes as a collector's cursor.
    HistoryCursor cursor;
    if (DecodeHistoryCursor(std::string(text), cursor)) (void)HistoryAfterCursor(history, reading, cursor);
    return 0;
}
