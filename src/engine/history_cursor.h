#pragma once
// A collector's place in the update history: what history --since takes and
// history --json hands back on its last line, {"type":"cursor","cursor":..}.
// It never skips an update: it keeps, per journal file, the end of the last
// whole line read (an update whose lines all lie before it has been
// delivered as it ended), and the updates delivered while they were still
// running, which the next collection delivers again until they have ended.
// An update collected while running therefore arrives again, finished, and
// a finished one arrives once. Opaque to its users: "c1" and hex digits.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/history_journal.h"

struct HistoryCursor {
    std::vector<JournalPosition> files;
    struct Pending {
        std::string journal;  // the file its lines are in
        std::string id;
    };
    std::vector<Pending> pending;
};

std::string EncodeHistoryCursor(const HistoryCursor& cursor);
// False for a text that is no cursor (an update's id, as collectors before
// the cursor passed).
bool DecodeHistoryCursor(const std::string& text, HistoryCursor& cursor);

// What a collection at the cursor delivers: every update with a line past
// the cursor in its file (all of a file that was replaced or cut shorter),
// and every update the cursor holds as pending; in the history's order.
std::vector<HistoryEntry> HistoryAfterCursor(const std::vector<HistoryEntry>& history, const HistoryReading& reading,
                                             const HistoryCursor& cursor);

// The cursor after delivering `delivered` from that reading: past every
// line read, with the delivered updates that have not ended pending.
HistoryCursor CursorAfter(const HistoryReading& reading, const std::vector<HistoryEntry>& delivered);
