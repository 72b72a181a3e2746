/*
 * Turns one received datagram into a ViewedDatagram and that into a line of text or JSON.
 * ViewDatagram decodes the record, measures its sequence number against the caller's tracker and
 * looks for a loss notice. The two formatters only read the result, so the caller sets the sender
 * in between, and the same tracker must be passed for successive datagrams.
 */
#include "log_view.h"

#include <charconv>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/format.h"
#include "base/printable_text.h"

namespace {

constexpr uint16_t kLossNoticeLevel = 2;
constexpr uint64_t kFileTimeUnitsPerSecond = 10'000'000;
// Seconds from 1601, where file times start, to 1970, where time_t starts.
constexpr int64_t kFileTimeUnixEpochSeconds = 11'644'473'600;

std::string LevelText(uint16_t level) {
    if (level == 1) return "trace";
    if (level == 2) return "error";
    return Format("L%u", level);
}

}  // namespace

// The whole text must be a decimal count followed by the tail: "12 messages were lost" gives 12. A
// sign, a count beyond 32 bits or further text gives false and leaves lostCount unchanged.
bool ParseLossNotice(const DecodedLogRecord& record, uint32_t& lostCount) {
    static constexpr std::string_view kTail = " messages were lost";
    if (record.level != kLossNoticeLevel) return false;
    const char* begin = record.text.data();
    const char* end = begin + record.text.size();
    uint32_t count = 0;
    const auto [digitsEnd, result] = std::from_chars(begin, end, count);
    if (result != std::errc() || digitsEnd == begin || std::string_view(digitsEnd, end) != kTail) return false;
    lostCount = count;
    return true;
}

ViewedDatagram ViewDatagram(std::span<const uint8_t> datagram, SequenceTracker& tracker) {
    ViewedDatagram viewed;
    viewed.size = datagram.size();
    viewed.valid = DecodeLogRecord(datagram, viewed.record);
    // A malformed datagram leaves the tracker alone, so the next valid record is still measured
    // against the last valid one.
    if (!viewed.valid) return viewed;
    // The 16-bit difference read as signed survives the wrap: expected 65535 and received 1 give
    // 2, expected 10 and received 8 give -2. The first valid record has nothing to be compared
    // with and keeps jump at 0.
    if (tracker.started)
        viewed.jump = static_cast<int16_t>(static_cast<uint16_t>(viewed.record.sequence - tracker.expected));
    tracker.started = true;
    tracker.expected = static_cast<uint16_t>(viewed.record.sequence + 1);
    viewed.lossNotice = ParseLossNotice(viewed.record, viewed.lostCount);
    return viewed;
}

std::string LocalTimeText(uint64_t fileTime) {
    const auto seconds = static_cast<int64_t>(fileTime / kFileTimeUnitsPerSecond) - kFileTimeUnixEpochSeconds;
    // The remainder is in 100 ns units, so 1,234,567 becomes 123 ms; the rest is cut off, not
    // rounded.
    const auto milliseconds = static_cast<unsigned>(fileTime % kFileTimeUnitsPerSecond / 10'000);
    const time_t time = static_cast<time_t>(seconds);
    tm local{};
    if (!localtime_r(&time, &local)) return "?";
    char text[64];
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) return "?";
    return Format("%s.%03u", text, milliseconds);
}

std::string EscapeForTerminal(const std::string& text) { return PrintableText(text); }

std::string SenderText(uint32_t address, uint16_t port) {
    return Format("%u.%u.%u.%u:%u", address >> 24, (address >> 16) & 0xFFu, (address >> 8) & 0xFFu, address & 0xFFu,
                  port);
}

std::string FormatViewText(const ViewedDatagram& viewed) {
    const std::string from = viewed.sender.empty() ? std::string() : viewed.sender + " ";
    if (!viewed.valid) return Format("? %sdatagram of %zu bytes is not a log record\n", from.c_str(), viewed.size);
    const DecodedLogRecord& record = viewed.record;
    std::string text;
    if (viewed.jump > 0)
        text += Format("! %s--- %d datagram(s) missing before #%05u\n", from.c_str(), viewed.jump, record.sequence);
    else if (viewed.jump < 0)
        text += Format("! %s--- numbering went back to #%05u (sender restarted?)\n", from.c_str(), record.sequence);
    // The record's line follows even after a gap line, with '!' in front for a loss notice and a
    // space otherwise.
    text += Format("%c %s#%05u %s %-5s %s\n", viewed.lossNotice ? '!' : ' ', from.c_str(), record.sequence,
                   LocalTimeText(record.fileTime).c_str(), LevelText(record.level).c_str(),
                   EscapeForTerminal(record.text).c_str());
    return text;
}

std::string FormatViewJson(const ViewedDatagram& viewed) {
    nlohmann::ordered_json line;
    if (!viewed.sender.empty()) line["from"] = viewed.sender;
    if (!viewed.valid) {
        line["malformed"] = true;
        line["size"] = viewed.size;
    } else {
        line["seq"] = viewed.record.sequence;
        line["time"] = LocalTimeText(viewed.record.fileTime);
        // The raw value keeps the 100 ns resolution and is independent of the time zone, unlike
        // "time".
        line["filetime"] = viewed.record.fileTime;
        line["level"] = viewed.record.level;
        line["text"] = viewed.record.text;
        if (viewed.jump > 0) line["missing_before"] = viewed.jump;
        if (viewed.jump < 0) line["restarted"] = true;
        if (viewed.lossNotice) line["lost"] = viewed.lostCount;
    }
    // Indent -1 keeps the object on one line. The replace handler puts U+FFFD where the text is
    // not valid UTF-8; the default handler would throw.
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}
