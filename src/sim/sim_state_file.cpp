/*
 * Keeps a simulated instrument's flash memories and unfinished ranges in one binary file. Persist
 * calls SaveSimState, which sends WriteState's output through Writer to a temporary file and then
 * moves that over the real one. LoadSimState takes the same fields in the same order through
 * Reader, builds everything in locals and hands it to the instrument after the last check. Writer
 * and Reader each remember their first failure and turn later calls into no-ops, so callers test
 * Ok at a few points instead of after each field.
 */
#include "sim/sim_state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "base/atomic_file.h"
#include "base/file_access.h"
#include "base/diagnostic_file.h"
#include "base/file_open_flags.h"
#include "base/leftover_files.h"
#include "base/format.h"
#include "base/little_endian.h"
#include "sim/sim_instrument_state.h"

using namespace kpx;

namespace {

constexpr char kMagic[8] = {'K', 'P', 'X', 'S', 'I', 'M', 'S', 'T'};
constexpr uint32_t kFormatVersion = 1;
// The order here is the order of the memories in the file, and LoadSimState refuses any other.
// Adding, removing or moving an entry therefore makes existing files unreadable.
constexpr uint8_t kMemories[] = {isp::kDestUx, isp::kDestUf,     isp::kDestFpga,
                                 isp::kDestPd, isp::kDestHeader, isp::kDestPx};
// Bounds that no real state reaches; a file beyond them is not ours.
constexpr uint32_t kMaxTextBytes = 256;
constexpr uint32_t kMaxUnfinished = 4096;
// With pages of 65536 bytes this is 64 GiB per memory.
constexpr uint32_t kMaxPagesPerMemory = 1u << 20;

// The result of fclose is dropped, so a caller that must know whether its data was written flushes
// first, as SaveSimState does.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The percent sign is not in the set and is itself escaped, so two different serials cannot give
// the same name.
bool Unescaped(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

class Writer {
public:
    explicit Writer(std::FILE* file) : file_(file) {}
    // After a failure the && stops before fwrite, so nothing more is written. A size of zero
    // succeeds, which lets Text write an empty string.
    void Bytes(const void* data, size_t size) { ok_ = ok_ && std::fwrite(data, 1, size, file_) == size; }
    void U8(uint8_t value) { Bytes(&value, 1); }
    void U32(uint32_t value) {
        uint8_t bytes[4];
        WriteLe32(bytes, 0, value);
        Bytes(bytes, sizeof bytes);
    }
    // Low half first: 0x100010000 goes out as 00 00 01 00 01 00 00 00.
    void U64(uint64_t value) {
        U32(static_cast<uint32_t>(value));
        U32(static_cast<uint32_t>(value >> 32));
    }
    void Text(const std::string& text) {
        U32(static_cast<uint32_t>(text.size()));
        Bytes(text.data(), text.size());
    }
    bool Ok() const { return ok_; }

private:
    std::FILE* file_;
    bool ok_ = true;
};

class Reader {
public:
    explicit Reader(std::FILE* file) : file_(file) {}
    // A short read may leave part of the buffer filled; the result or Ok tells, not the data.
    bool Bytes(void* data, size_t size) { return ok_ = ok_ && std::fread(data, 1, size, file_) == size; }
    uint8_t U8() {
        uint8_t value = 0;
        Bytes(&value, 1);
        return value;
    }
    uint32_t U32() {
        uint8_t bytes[4] = {};
        Bytes(bytes, sizeof bytes);
        return ReadLe32(bytes, 0);
    }
    uint64_t U64() {
        // The low half is read in a statement of its own because the operands of | have no fixed
        // order of evaluation.
        const uint64_t low = U32();
        return low | uint64_t{U32()} << 32;
    }
    std::string Text() {
        const uint32_t size = U32();
        // Checked before the string is allocated, so a damaged length cannot ask for gigabytes.
        // 256 passes; 257 marks the reader failed and gives an empty string.
        if (size > kMaxTextBytes) ok_ = false;
        std::string text(ok_ ? size : 0, '\0');
        Bytes(text.data(), text.size());
        return text;
    }
    // Consumes a byte when there is one, so it has to be the last read.
    bool AtEnd() { return ok_ && std::fgetc(file_) == EOF; }
    bool Ok() const { return ok_; }
    // Lets the parser reject a value it could read: later reads then fail too, and the loops that
    // test Ok end.
    void Refuse() { ok_ = false; }

private:
    std::FILE* file_;
    bool ok_ = true;
};

void WriteState(Writer& out, const SimInstrumentState& state) {
    out.Bytes(kMagic, sizeof kMagic);
    out.U32(kFormatVersion);
    out.Text(state.config.model);
    out.Text(state.config.serial);
    out.U32(static_cast<uint32_t>(state.unfinished.size()));
    for (const SimUnfinished& range : state.unfinished) {
        out.U8(range.destination);
        out.U64(range.begin);
        out.U64(range.end);
    }
    out.U32(static_cast<uint32_t>(std::size(kMemories)));
    for (const uint8_t destination : kMemories) {
        // FlashOf is called on a non-const state, hence the cast; the const reference keeps this a
        // read. It must return a memory for each code in kMemories.
        const SimFlash& flash = *const_cast<SimInstrumentState&>(state).FlashOf(destination);
        uint32_t pages = 0;
        // The count stands before the pages in the file, so the pages are walked twice. The flash
        // must not change between the two walks.
        flash.ForEachPage([&pages](uint64_t, std::span<const uint8_t>) { ++pages; });
        out.U8(destination);
        out.U32(pages);
        flash.ForEachPage([&out](uint64_t address, std::span<const uint8_t> bytes) {
            out.U64(address);
            out.Bytes(bytes.data(), bytes.size());
        });
    }
}

}  // namespace

std::string SimStateFilePath(const std::string& folder, const std::string& serial) {
    std::string name;
    for (const char c : serial) {
        // "AB/1" becomes "AB%2F1.kpxsim". Without the casts a byte above 0x7F could be
        // sign-extended and print as eight hex digits.
        if (Unescaped(static_cast<unsigned char>(c)))
            name.push_back(c);
        else
            name += Format("%%%02X", static_cast<unsigned char>(c));
    }
    return folder + "/" + name + ".kpxsim";
}

bool SaveSimState(const SimInstrumentState& state, std::string& error) {
    const std::string& path = state.config.stateFile;
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        // KPX_SIM_STATE may name a folder of folders that do not exist yet.
        std::error_code made;
        std::filesystem::create_directories(FileSystemPath(path.substr(0, slash)), made);
        if (made) {
            error = "cannot write " + path + ": " + made.message();
            return false;
        }
    }

    // O_EXCL with a name of this process's own: never a file planted there.
    std::string temporary;
    int fd = -1;
    // A name already taken, such as one left by an earlier process with the same id, moves on to
    // the next number. Any other error would only repeat, so it ends the loop at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = path + Format(".%lld-%d", static_cast<long long>(CurrentProcessId()), attempt);
        fd = OpenFileDescriptor(temporary, O_WRONLY | O_CREAT | O_EXCL | kOpenPrivate, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    // On success the stream owns the descriptor and closes it; on failure it is still ours to
    // close.
    File file(fdopen(fd, "wb"));
    if (!file) {
        close(fd);
        RemoveFile(temporary);
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    Writer out(file.get());
    WriteState(out, state);
    // The flush brings out errors of buffered data, such as a full disk, before the old state is
    // replaced.
    const bool written = out.Ok() && std::fflush(file.get()) == 0;
    // Saved at once, since closing the file may change errno.
    const int writeError = errno;
    file.reset();
    std::string reason;
    // After a failed write the move is not tried, so the previous state file stays in place.
    if (!written || !MoveFileOver(temporary, path, reason)) {
        error = "cannot write " + path + ": " + (written ? reason : std::strerror(writeError));
        RemoveFile(temporary);
        return false;
    }
    return true;
}

bool LoadSimState(SimInstrumentState& state, bool& found, std::string& error) {
    const std::string& path = state.config.stateFile;
    found = false;
    // A missing file is a fresh instrument; anything but a regular file
    // would hold the read forever.
    if (std::string reason; std::filesystem::symlink_status(FileSystemPath(path)).type() != std::filesystem::file_type::not_found &&
                            !CheckDiagnosticInput(path, reason)) {
        error = "the simulator state file " + path + " " + reason;
        return false;
    }
    File file(OpenFile(path, "rb"));
    if (!file) {
        // Success with found still false: the caller's state is untouched.
        if (errno == ENOENT) return true;
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // Stays true when the content is refused below, so a false return with found set means the
    // file was there but unusable.
    found = true;
    Reader in(file.get());
    char magic[sizeof kMagic] = {};
    in.Bytes(magic, sizeof magic);
    if (!in.Ok() || std::memcmp(magic, kMagic, sizeof kMagic) != 0 || in.U32() != kFormatVersion) {
        error = path + " is not a simulator state file";
        return false;
    }
    const std::string model = in.Text();
    const std::string serial = in.Text();
    // Ok is tested first so that a truncated file is reported as damaged below, not as belonging
    // to another instrument.
    if (in.Ok() && (model != state.config.model || serial != state.config.serial)) {
        error = path + " holds the state of " + model + " " + serial + ", not of " + state.config.model + " " +
                state.config.serial;
        return false;
    }

    std::vector<SimUnfinished> unfinished;
    const uint32_t ranges = in.U32();
    if (ranges > kMaxUnfinished) in.Refuse();
    for (uint32_t i = 0; in.Ok() && i < ranges; ++i) {
        SimUnfinished range{};
        range.destination = in.U8();
        range.begin = in.U64();
        range.end = in.U64();
        unfinished.push_back(range);
    }
    // Read into fresh memories first: a bad file leaves the instrument as it was.
    SimFlash memories[std::size(kMemories)];
    const uint32_t memoryCount = in.U32();
    if (memoryCount != std::size(kMemories)) in.Refuse();
    std::vector<uint8_t> page(SimFlash::kPageBytes);
    for (uint32_t m = 0; in.Ok() && m < memoryCount; ++m) {
        if (in.U8() != kMemories[m]) in.Refuse();
        const uint32_t pages = in.U32();
        if (pages > kMaxPagesPerMemory) in.Refuse();
        for (uint32_t p = 0; in.Ok() && p < pages; ++p) {
            const uint64_t address = in.U64();
            // 0x18000 leaves a remainder of 0x8000 and is refused; Bytes then returns false, so
            // the page is not loaded.
            if (address % SimFlash::kPageBytes != 0) in.Refuse();
            if (in.Bytes(page.data(), page.size())) memories[m].Load(address, page);
        }
    }
    // The one test for all failures since the serial, including bytes left over after the last
    // page.
    if (!in.AtEnd()) {
        error = path + " is damaged or not a simulator state file";
        return false;
    }
    // Nothing from here on reports an error. Each memory is replaced whole, not merged with what
    // the instrument held.
    for (size_t m = 0; m < std::size(kMemories); ++m) {
        SimFlash& flash = *state.FlashOf(kMemories[m]);
        flash = std::move(memories[m]);
    }
    state.unfinished = std::move(unfinished);
    return true;
}

// Without a state file nothing is kept. A failure is reported on stderr and does not reach the
// caller; fail, fail, success, fail prints two lines.
void SimInstrumentState::Persist() {
    if (config.stateFile.empty()) return;
    std::string error;
    if (SaveSimState(*this, error)) {
        persistFailed = false;  // a later failure is news again
        return;
    }
    if (persistFailed) return;  // one line per run of failures, not one per operation
    persistFailed = true;
    std::fprintf(stderr, "simulated %s %s: %s\n", config.model.c_str(), config.serial.c_str(), error.c_str());
    std::fflush(stderr);
}
