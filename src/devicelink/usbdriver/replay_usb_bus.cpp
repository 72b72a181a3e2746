/*
 * Plays a recording back in place of real instruments. Load turns the file into a list of entries,
 * and from then on the bus, its devices and their endpoints describe each operation as an entry
 * and ask the shared core for the recorded answer. The core accepts operations only in recorded
 * order, waits until the recorded time and moves on by one entry. At the first difference, or past
 * the end, it reports once and stops for good; callers then get quiet results such as time-outs,
 * closed devices and empty lists. Load must succeed before the bus is used.
 */
#include "devicelink/usbdriver/replay_usb_bus.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "base/clock.h"
#include "base/format.h"
#include "base/little_endian.h"
#include "base/wire_protocol.h"
#include "devicelink/usbdriver/usb_record_format.h"
#include "devicelink/usbdriver/usb_status_codes.h"
#include "log/log.h"

using namespace kpx;

namespace {

// Bytes shown on each side of a difference: a log record holds 511
// characters, and the two windows must both fit in it with their words.
constexpr size_t kWindowBytes = 48;
// Windows start at a multiple of this, so that the expected and actual dumps line up.
constexpr size_t kWindowRow = 16;

// Closes and drops are left out when loading, so the program may close or destroy device objects
// at other moments than the recorded run did without causing a difference.
bool IsSkipped(UsbRecordOp op) { return op == UsbRecordOp::Close || op == UsbRecordOp::Drop; }

// Reads plain and compressed recordings alike, since gzread passes a file without a gzip header
// through unchanged.
bool ReadWholeFile(const std::string& path, std::string& text, std::string& error) {
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file) {
        // errno can still be 0 here, and its text would then speak of success, so ENOENT stands in
        // for it.
        error = Format("cannot read the USB recording %s: %s", path.c_str(), std::strerror(errno ? errno : ENOENT));
        return false;
    }
    char chunk[1 << 16];
    int read = 0;
    while ((read = gzread(file, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(read));
    int status = Z_OK;
    const char* message = gzerror(file, &status);
    // A compressed file cut short reads as far as it goes, like a plain one.
    const bool ok = read == 0 || status == Z_BUF_ERROR;
    // The message text belongs to the open gzFile, so it has to be copied into error before
    // gzclose.
    if (!ok) error = Format("cannot read the USB recording %s: %s", path.c_str(), message);
    gzclose(file);
    return ok;
}

// Gives "(none)" when one side ends before the window starts, as happens when one request is much
// shorter than the other.
std::string Window(std::span<const uint8_t> bytes, size_t from) {
    if (from >= bytes.size()) return "(none)";
    const size_t length = std::min(kWindowBytes, bytes.size() - from);
    return RecordHex(bytes.data() + from, length) + (from + length < bytes.size() ? "..." : "");
}

}  // namespace

// The state shared by the bus, its devices and their endpoints, which hold it by shared_ptr, so
// devices may outlive the bus. The mutex guards it. The list of entries changes only in Load,
// which is why Answer may hand out a pointer into it and release the lock.
struct ReplayUsbBus::Core {
    mutable std::mutex mutex;
    std::string path;
    std::string recordedOn;
    std::vector<UsbRecordEntry> entries;  // closes and drops left out
    size_t next = 0;
    bool diverged = false;
    bool exhausted = false;
    uint64_t startUs = 0;
    std::optional<uint32_t> tnsOffset;  // program's number minus the recording's
    uint32_t devices = 0;
    std::set<std::string> details;  // stable storage for the detail names handed out

    // The recorded answer to `actual`, or null once the replay has stopped
    // (then said why). request: the bytes of an OUT transfer.
    const UsbRecordEntry* Answer(const UsbRecordEntry& actual, std::span<const uint8_t> request = {});
    // The reply's transaction number moved by the same offset as the request's.
    void AdjustReply(std::span<uint8_t> reply) const;
    const char* Detail(const std::string& text);

private:
    // Empty when actual is what the recording holds next; else the message lines.
    std::vector<std::string> Compare(const UsbRecordEntry& expected, const UsbRecordEntry& actual,
                                     std::span<const uint8_t> request);
    void Stop(std::vector<std::string> lines);
};

// Only prints, to the log and to stderr. The caller sets diverged or exhausted, and that flag is
// what ends the replay and keeps the message from repeating.
void ReplayUsbBus::Core::Stop(std::vector<std::string> lines) {
    for (const std::string& line : lines) {
        LogMessage(kLogError, "%s", line.c_str());
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

// Called with the mutex held, and may set tnsOffset. Time-outs are not compared, so a program that
// waits longer or shorter than the recorded one still matches.
std::vector<std::string> ReplayUsbBus::Core::Compare(const UsbRecordEntry& expected, const UsbRecordEntry& actual,
                                                     std::span<const uint8_t> request) {
    const unsigned long long index = expected.index;
    const std::string head = Format("USB replay: exchange %llu differs from the recording", index);
    const std::string wanted = UsbRecordRequestText(expected);
    const std::string asked = UsbRecordRequestText(actual);
    // The number counts only for Open, where it is the index asked for. In a Count entry it is the
    // answer, which the program cannot know beforehand.
    const bool sameOperation = expected.op == actual.op && expected.device == actual.device &&
                               expected.argument == actual.argument &&
                               (expected.op != UsbRecordOp::Open || expected.number == actual.number) &&
                               (expected.op != UsbRecordOp::Transfer || expected.endpoint == actual.endpoint);
    if (!sameOperation) return {head + ": expected " + wanted + ", actual " + asked};
    if (expected.op != UsbRecordOp::Transfer) return {};
    // An IN transfer sends nothing, so the size of the buffer is all there is to compare.
    if (expected.IsIn()) {
        if (expected.requested == actual.requested) return {};
        return {head + Format(": %s asks for %u bytes, the recording for %u", asked.c_str(),
                              static_cast<unsigned>(actual.requested), static_cast<unsigned>(expected.requested))};
    }

    // An OUT request: the bytes, and the transaction number as a number.
    const std::span<const uint8_t> recorded(expected.bytes);
    const bool hasTns = recorded.size() >= wire::kTnsAt + 4 && request.size() >= wire::kTnsAt + 4;
    size_t differs = SIZE_MAX;
    for (size_t i = 0; i < std::max(recorded.size(), request.size()); ++i) {
        // The transaction number may differ from the recorded one by a constant, so its four bytes
        // are left to the check after the loop.
        if (hasTns && i >= wire::kTnsAt && i < wire::kTnsAt + 4) continue;
        if (i >= recorded.size() || i >= request.size() || recorded[i] != request[i]) {
            differs = i;
            break;
        }
    }
    if (differs == SIZE_MAX && hasTns) {
        const uint32_t recordedTns = ReadLe32(recorded, wire::kTnsAt);
        const uint32_t actualTns = ReadLe32(request, wire::kTnsAt);
        // The first OUT request whose other bytes match fixes the offset: recorded 5 and actual
        // 105 give 100, so a recorded 6 must then come as 106. Unsigned wrap-around makes it work
        // downwards too: recorded 105 and actual 5 still add up to 5.
        if (!tnsOffset) tnsOffset = actualTns - recordedTns;
        if (actualTns == recordedTns + *tnsOffset) return {};
        return {head + Format(": %s carries transaction number %u, the recording's order wants %u (recorded %u)",
                              asked.c_str(), actualTns, recordedTns + *tnsOffset, recordedTns)};
    }
    if (differs == SIZE_MAX) return {};
    // Starts the window one full row before the row with the difference, to show what leads up to
    // it. Byte 70 is in the row at 64, so the window starts at 48; a difference in the first row
    // starts it at 0.
    size_t from = differs / kWindowRow * kWindowRow;
    if (from >= kWindowRow) from -= kWindowRow;
    return {head + Format(": %s, %zu bytes, first different byte %zu (recorded: %zu bytes)", asked.c_str(),
                          request.size(), differs, recorded.size()),
            Format("USB replay: exchange %llu expected from byte %zu: %s", index, from, Window(recorded, from).c_str()),
            Format("USB replay: exchange %llu actual from byte %zu: %s", index, from, Window(request, from).c_str())};
}

// Matching, moving on and computing the wait form one step under the lock, so two threads cannot
// take the same entry. An operation that differs does not use up its entry: next stays where it
// was.
const UsbRecordEntry* ReplayUsbBus::Core::Answer(const UsbRecordEntry& actual, std::span<const uint8_t> request) {
    uint64_t waitUs = 0;
    const UsbRecordEntry* answer = nullptr;
    {
        std::lock_guard lock(mutex);
        // Once stopped, later calls get null without another message.
        if (diverged || exhausted) return nullptr;
        if (next >= entries.size()) {
            exhausted = true;
            const unsigned long long last = entries.empty() ? 0 : entries.back().index;
            Stop({Format("USB replay: the recording %s ends after exchange %llu; the program asked for more: %s",
                         path.c_str(), last, UsbRecordRequestText(actual).c_str())});
            return nullptr;
        }
        const UsbRecordEntry& expected = entries[next];
        std::vector<std::string> lines = Compare(expected, actual, request);
        if (!lines.empty()) {
            diverged = true;
            Stop(std::move(lines));
            return nullptr;
        }
        ++next;
        answer = &expected;
        // An answer is not given before its recorded time: with an entry at 5,000,000 us and
        // 4,200,000 us gone since Load, the wait is 800,000 us. A program that is already late
        // gets its answer at once.
        const uint64_t nowUs = ProcessClock().NowUs() - startUs;
        if (expected.timeUs > nowUs) waitUs = expected.timeUs - nowUs;
    }
    // Sleeps after the lock is released, so that other threads can use the replay meanwhile.
    if (waitUs) ProcessClock().SleepUs(waitUs);
    return answer;
}

// Does nothing until an OUT request has set the offset, nor to a reply too short to hold the
// number. It takes the mutex itself, so it must not be called with the lock held.
void ReplayUsbBus::Core::AdjustReply(std::span<uint8_t> reply) const {
    std::lock_guard lock(mutex);
    if (!tnsOffset || reply.size() < wire::kTnsAt + 4) return;
    WriteLe32(reply, wire::kTnsAt, ReadLe32(reply, wire::kTnsAt) + *tnsOffset);
}

const char* ReplayUsbBus::Core::Detail(const std::string& text) {
    if (text.empty()) return nullptr;
    std::lock_guard lock(mutex);
    // Elements of a std::set do not move when others are added, so the pointer stays good as long
    // as the core lives. A repeated text returns the one already stored.
    return details.insert(text).first->c_str();
}

namespace {

using Core = ReplayUsbBus::Core;

class ReplayEndpoint final : public UsbEndpoint {
public:
    ReplayEndpoint(std::shared_ptr<Core> core, uint32_t device, uint8_t address)
        : core_(std::move(core)), device_(device), address_(address) {}

    uint8_t Address() const override { return address_; }
    uint32_t TimeOutMs() const override { return timeOutMs_; }
    void SetTimeOutMs(uint32_t ms) override { timeOutMs_ = ms; }

    UsbTransferResult Transfer(std::span<uint8_t> buffer) override {
        UsbRecordEntry actual;
        actual.op = UsbRecordOp::Transfer;
        actual.device = device_;
        actual.endpoint = address_;
        actual.requested = static_cast<uint32_t>(std::min<size_t>(buffer.size(), UINT32_MAX));
        const bool in = (address_ & wire::kEndpointInBit) != 0;
        // Only an OUT transfer passes its bytes on for comparison; the contents of an IN buffer
        // before the transfer mean nothing.
        const UsbRecordEntry* answer = core_->Answer(actual, in ? std::span<const uint8_t>() : buffer);
        if (!answer) {
            // As an instrument that has gone quiet: the time-out passes, so
            // a host retrying in a loop sees time go by.
            ProcessClock().SleepMs(std::max<uint32_t>(timeOutMs_, 1));
            // Set after the sleep, so that nothing the clock does can overwrite it.
            errno = CodesOf(UsbFailure::TimedOut).errnoValue;
            return {UsbFailure::TimedOut, 0, nullptr};
        }
        const size_t moved = std::min<size_t>(answer->moved, buffer.size());
        if (in) {
            // Limited by the bytes really present in the entry as well, in case it claims to have
            // moved more than it holds.
            std::copy_n(answer->bytes.begin(), std::min(moved, answer->bytes.size()), buffer.begin());
            core_->AdjustReply(buffer.first(moved));
        }
        const UsbTransferResult result{answer->failure, moved, core_->Detail(answer->detail)};
        // Comes after Detail, whose lock and allocation could change errno.
        if (!result.Ok()) errno = CodesOf(result.failure).errnoValue;
        return result;
    }

private:
    const std::shared_ptr<Core> core_;
    const uint32_t device_;
    const uint8_t address_;
    uint32_t timeOutMs_ = kpx::usb::kInitialTimeOutMs;
};

class ReplayDevice final : public UsbDevice {
public:
    ReplayDevice(std::shared_ptr<Core> core, uint32_t number) : core_(std::move(core)), number_(number) {}

    // Replaces the whole state and rebuilds the table. The endpoint objects in endpoints_ are
    // kept, so pointers the program got from an earlier open remain valid.
    void Take(const UsbDeviceState& state) {
        state_ = state;
        table_.clear();
        if (!state_.open) return;
        for (int address : state_.endpoints) table_.push_back(address < 0 ? nullptr : EndpointAt(address));
    }

    int DeviceCount() override {
        const UsbRecordEntry* answer = core_->Answer(Entry(UsbRecordOp::Count));
        return answer ? answer->number : 0;
    }

    // Success is the open flag of the recorded state. Once the replay has stopped, an empty state
    // is taken, so the device is closed even if it was open before.
    bool Open(int index) override {
        UsbRecordEntry actual = Entry(UsbRecordOp::Open);
        actual.number = index;
        const UsbRecordEntry* answer = core_->Answer(actual);
        Take(answer ? answer->state : UsbDeviceState{});
        return state_.open;
    }

    // Purely local: close entries are not in the list, so asking the core here would count as a
    // difference.
    void Close() override { Take({}); }
    bool IsOpen() const override { return state_.open; }
    std::string FriendlyName() const override { return state_.name; }
    std::u16string SerialNumber() const override { return state_.serial; }

    bool DeviceDescriptor(uint8_t (&descriptor)[18]) const override {
        // The size test keeps the copy inside the caller's 18-byte array and gives false when the
        // recorded run could not read the descriptor.
        if (!state_.open || state_.descriptor.size() != 18) return false;
        std::copy(state_.descriptor.begin(), state_.descriptor.end(), descriptor);
        return true;
    }

    int EndpointCount() const override { return static_cast<int>(table_.size()); }
    UsbEndpoint* Endpoint(int index) override {
        return index >= 0 && static_cast<size_t>(index) < table_.size() ? table_[static_cast<size_t>(index)] : nullptr;
    }
    UsbEndpoint* BulkInEndpoint() override {
        return state_.open && state_.bulkIn >= 0 ? EndpointAt(state_.bulkIn) : nullptr;
    }
    UsbEndpoint* BulkOutEndpoint() override {
        return state_.open && state_.bulkOut >= 0 ? EndpointAt(state_.bulkOut) : nullptr;
    }

    bool CyclePort() override {
        // Yields only the recorded result. The open state and the endpoints stay as they are until
        // the next Open or Close.
        const UsbRecordEntry* answer = core_->Answer(Entry(UsbRecordOp::Cycle));
        return answer && answer->ok;
    }

private:
    UsbRecordEntry Entry(UsbRecordOp op) const {
        UsbRecordEntry entry;
        entry.op = op;
        entry.device = number_;
        return entry;
    }

    // One object per address for the life of the device object; an earlier
    // open's endpoint is the same object, and the recording says how its
    // transfers went.
    ReplayEndpoint* EndpointAt(int address) {
        std::unique_ptr<ReplayEndpoint>& endpoint = endpoints_[address];
        if (!endpoint) endpoint = std::make_unique<ReplayEndpoint>(core_, number_, static_cast<uint8_t>(address));
        return endpoint.get();
    }

    const std::shared_ptr<Core> core_;
    const uint32_t number_;
    UsbDeviceState state_;
    std::map<int, std::unique_ptr<ReplayEndpoint>> endpoints_;
    std::vector<ReplayEndpoint*> table_;
};

}  // namespace

ReplayUsbBus::ReplayUsbBus() : core_(std::make_shared<Core>()) {}

ReplayUsbBus::~ReplayUsbBus() = default;

// Reads the file before taking the lock, then parses it line by line. A bad line in the middle
// fails the load with its line number, while an unfinished last line is just dropped. Entries read
// before a failure stay in the core, so a bus whose Load failed should be discarded.
bool ReplayUsbBus::Load(const std::string& path, std::string& error) {
    std::string text;
    if (!ReadWholeFile(path, text, error)) return false;
    std::lock_guard lock(core_->mutex);
    core_->path = path;
    core_->entries.clear();
    size_t lineNumber = 0;
    size_t start = 0;
    bool headerSeen = false;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        ++lineNumber;
        // A last line without its newline was being written when the run
        // ended: everything before it counts.
        if (end == std::string::npos) break;
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!headerSeen) {
            int version = 0;
            if (!ParseUsbRecordHeader(line, version, core_->recordedOn)) {
                // A version other than 0 means that the line was a recording's header but of
                // another format, which deserves its own message.
                error = version != 0 ? Format("%s: a USB recording of format version %d; this program reads version %d",
                                              path.c_str(), version, usbrecord::kVersion)
                                     : Format("%s: not a USB recording (line 1)", path.c_str());
                return false;
            }
            headerSeen = true;
            continue;
        }
        // Only the first recording of a file is played.
        if (IsUsbRecordHeader(line)) break;
        UsbRecordEntry entry;
        std::string why;
        if (!ParseUsbRecordLine(line, entry, why)) {
            error = Format("%s, line %zu: %s", path.c_str(), lineNumber, why.c_str());
            return false;
        }
        if (!IsSkipped(entry.op)) core_->entries.push_back(std::move(entry));
    }
    if (!headerSeen) {
        error = Format("%s: not a USB recording (no header line)", path.c_str());
        return false;
    }
    // Taken last, so the time spent reading and parsing does not count against the recorded times.
    core_->startUs = ProcessClock().NowUs();
    return true;
}

std::unique_ptr<UsbDevice> ReplayUsbBus::CreateDevice(const char* interfaceGuid) {
    uint32_t number = 0;
    {
        // The lock is held just for the count and released before Answer, which locks the same
        // non-recursive mutex. Devices are numbered from 1 in order of creation, and the number
        // must match the recorded one.
        std::lock_guard lock(core_->mutex);
        number = ++core_->devices;
    }
    auto device = std::make_unique<ReplayDevice>(core_, number);
    UsbRecordEntry actual;
    actual.op = UsbRecordOp::Create;
    actual.device = number;
    actual.argument = interfaceGuid ? interfaceGuid : "";
    const UsbRecordEntry* answer = core_->Answer(actual);
    // After the replay has stopped the caller still gets a device object, closed and without
    // endpoints, never null.
    device->Take(answer ? answer->state : UsbDeviceState{});
    return device;
}

bool ReplayUsbBus::InterfacePaths(const char* interfaceGuid, std::vector<std::string>& paths) {
    paths.clear();
    UsbRecordEntry actual;
    actual.op = UsbRecordOp::Paths;
    actual.argument = interfaceGuid ? interfaceGuid : "";
    const UsbRecordEntry* answer = core_->Answer(actual);
    // A stopped replay looks like a bus with nothing attached: the call succeeds with an empty
    // list. A recorded failure, in contrast, is passed on through ok.
    if (!answer) return true;
    paths = answer->paths;
    return answer->ok;
}

bool ReplayUsbBus::RequestDeviceName(const std::string& path, char (&name)[usb::kDeviceNameBufferSize]) {
    UsbRecordEntry actual;
    actual.op = UsbRecordOp::Name;
    actual.argument = path;
    const UsbRecordEntry* answer = core_->Answer(actual);
    if (!answer || !answer->ok) return false;
    // Leaves room for the terminator, cutting a recorded name that would fill the buffer.
    const size_t length = std::min(answer->name.size(), usb::kDeviceNameBufferSize - 1);
    std::memcpy(name, answer->name.data(), length);
    name[length] = '\0';
    return true;
}

std::string ReplayUsbBus::Description() const {
    std::lock_guard lock(core_->mutex);
    return "replay: " + core_->path + " (recorded on " + core_->recordedOn + ")";
}

// Closes and drops are not counted, so this equals PlayedCount once the whole recording has been
// answered.
size_t ReplayUsbBus::RecordedCount() const {
    std::lock_guard lock(core_->mutex);
    return core_->entries.size();
}

// Counts the matched entries; the operation that differed is not among them.
size_t ReplayUsbBus::PlayedCount() const {
    std::lock_guard lock(core_->mutex);
    return core_->next;
}

bool ReplayUsbBus::Diverged() const {
    std::lock_guard lock(core_->mutex);
    return core_->diverged;
}

// Becomes true only when the program asks for something after the last entry; a run that ends
// exactly there leaves it false. Diverged and Exhausted cannot both be true, because Answer
// returns early once either is set.
bool ReplayUsbBus::Exhausted() const {
    std::lock_guard lock(core_->mutex);
    return core_->exhausted;
}
