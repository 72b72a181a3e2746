#include "engine/program_image.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "base/clock.h"
#include "base/format.h"
#include "base/wire_protocol.h"
#include "devicelink/register_access.h"
#include "engine/isp_wait.h"
#include "engine/job_reporter.h"
#include "session/wizard_session.h"

using namespace kpx;

namespace {

constexpr const char* kIspErrorTexts[] = {
    "No errors",
    "Invalid requested CMD",
    "Out of memory",
    "Erase timeout",
    "FLASH \u2018Write Enable\u2019 command fails",
    "FLASH \u2018Page Write\u2019 command fails",
    "Size too large",
    "Aborted by user",
    "DSB access fails",
    "FLASH detection error",
    "I2C error",
    "No Power Delivery Controller",
};

constexpr const char* kNotSupportedText =
    "The installed firmware doesn't support\r\nupdate with this utility.\r\n\r\nPlease refer to User Manual";

// Status line and log line with the same text.
void Report(JobReporter& reporter, const std::string& text) {
    reporter.SetStatusLine(text);
    reporter.AppendLog(text + "\r\n");
}

void ShowError(JobReporter& reporter, std::string_view text) {
    reporter.ShowMessage(PromptId::UpdateError, "Error", text, PromptIcon::Error);
}

// Whether the status word shows an operation under way: a start the device
// refused leaves it idle, and no erase ends within the echo wait.
bool OperationRuns(uint32_t status) { return IspState(status) != isp::kStateIdle; }

double SecondsSince(int64_t start) { return static_cast<double>(ProcessClock().WallSeconds() - start); }

// The image as the device takes it: the bytes padded with zeros to whole
// words, the first `blank` of them sent as 0xFF (an FPGA body without its
// header). Chunks that lie inside the image past the blank part are sent
// straight from it; only a chunk that reaches into the blank part or past the
// end is put together, one chunk at a time, so the image is never copied.
class PaddedImage {
public:
    PaddedImage(const uint8_t* data, uint32_t size, uint32_t blank)
        : data_(data), size_(size), blank_(std::min(blank, size)) {}

    std::span<const uint8_t> Chunk(uint32_t offset, uint32_t length) {
        const uint32_t end = offset + length;
        if (offset >= blank_ && end <= size_) return {data_ + offset, length};
        uint8_t* out = chunk_.data();
        uint32_t at = offset;
        if (const uint32_t blankEnd = std::min(end, blank_); at < blankEnd) {
            std::memset(out, 0xFF, blankEnd - at);
            out += blankEnd - at;
            at = blankEnd;
        }
        if (const uint32_t dataEnd = std::min(end, size_); at < dataEnd) {
            std::memcpy(out, data_ + at, dataEnd - at);
            out += dataEnd - at;
            at = dataEnd;
        }
        if (at < end) std::memset(out, 0, end - at);
        return {chunk_.data(), length};
    }

private:
    const uint8_t* data_;
    uint32_t size_;
    uint32_t blank_;
    std::array<uint8_t, kFifoChunkBytes> chunk_{};
};

enum class WriteOutcome { AllSent, Failed };

// The data phase: one status read and one ISP_SPACE read per burst, then as
// many chunks as the free space holds, without waits; only a full FIFO waits.
WriteOutcome WriteData(WizardSession& session, JobReporter& reporter, const EndpointPair& pair, PaddedImage& image,
                       uint32_t paddedSize) {
    uint32_t offset = 0;
    uint32_t nextReport = 0;
    int fullReadings = 0;
    uint32_t lastStatus = 0;
    while (offset < paddedSize) {
        if (offset > nextReport) {
            if (session.progressDivisor != 0)
                reporter.SetProgressPosition(static_cast<int16_t>(session.bytesWritten / session.progressDivisor));
            reporter.StepCounted(JobStep::Write, offset, paddedSize);
            reporter.SetStatusLine(Format("this part %i of %i / total %ld of %ld", static_cast<int>(offset),
                                          static_cast<int>(paddedSize), static_cast<long>(session.bytesWritten),
                                          static_cast<long>(session.jobTotalBytes)));
            nextReport = offset + kProgressReportBytes;
        }
        uint32_t status = 0;
        const bool read = ReadWordRegister(pair, reg::ISP_STS, status);
        if (read) lastStatus = status;
        if (!read || (status & isp::kStsError)) {
            reporter.AppendLog(Format("(2) Read from ISP_STS %08X\r\n", lastStatus));
            if (lastStatus & isp::kStsError) {
                ShowError(reporter, Format("Update failure, error %i status %08X",
                                           static_cast<int>(IspErrorCode(lastStatus)), lastStatus));
            } else {
                ShowError(reporter, "Error reading status");
            }
            return WriteOutcome::Failed;
        }
        if (IspState(status) == isp::kStateIdle) {
            reporter.ShowMessage(PromptId::UpdateWarning, "Warning",
                                 "Operation complete but not all data has been transferred.", PromptIcon::Warning);
            return WriteOutcome::Failed;
        }
        if (!(status & isp::kStsNotFull)) {
            if (++fullReadings == kFifoFullReadings) {
                reporter.AppendLog("STS_NF timeout\r\n");
                ShowError(reporter, "STS_NF timeout");
                return WriteOutcome::Failed;
            }
            ProcessClock().SleepMs(kFifoFullWaitMs);
            continue;
        }
        fullReadings = 0;
        uint32_t spaceWords = 0;
        if (!ReadWordRegister(pair, reg::ISP_SPACE, spaceWords)) {
            ShowError(reporter, "Error reading ISP_SPACE register");
            return WriteOutcome::Failed;
        }
        uint64_t space = uint64_t{spaceWords} * 4;
        while (space > 0 && offset < paddedSize) {
            const uint32_t length =
                static_cast<uint32_t>(std::min<uint64_t>({paddedSize - offset, space, kFifoChunkBytes}));
            if (!WriteFifoRegister(pair, image.Chunk(offset, length))) {
                reporter.SetProgressBytes(session.bytesWritten, session.jobTotalBytes);
                Report(reporter,
                       Format("error writing fifo: %i of %i", static_cast<int>(offset), static_cast<int>(paddedSize)));
                return WriteOutcome::Failed;
            }
            space -= length;
            offset += length;
            session.bytesWritten += static_cast<int32_t>(length);
        }
        reporter.SetProgressBytes(session.bytesWritten, session.jobTotalBytes);
    }
    return WriteOutcome::AllSent;
}

}  // namespace

const char* IspErrorText(uint32_t code) {
    return code < std::size(kIspErrorTexts) ? kIspErrorTexts[code] : "Unknown error";
}

bool ProgramImage(WizardSession& session, JobReporter& reporter, const EndpointPair& pair, const uint8_t* data,
                  uint32_t size, uint32_t address, uint8_t destination, uint32_t blankBytes,
                  ProgramProgress* progress) {
    Clock& clock = ProcessClock();
    const uint32_t pollMs = IspPollMs(session.operationTimeoutMs);
    // Sizes near 2^32 cannot be padded within 32 bits; none is a real image.
    const uint32_t paddedSize = size % 4 == 0 ? size : size + (4 - size % 4);
    if (paddedSize < size) {
        ShowError(reporter, "Error setting image size");
        return false;
    }
    if (!WriteRegister(pair, reg::ISP_SIZE, paddedSize)) {
        ShowError(reporter, "Error setting image size");
        return false;
    }
    if (!WriteRegister(pair, reg::ISP_ADDR, address)) {
        ShowError(reporter, "Error setting address");
        return false;
    }
    // From the destination write on, the old image counts as touched unless
    // the device shows that no operation runs: a write or a status read that
    // went unanswered may still have started the erase, and a device that
    // took the start but echoes another destination erases all the same.
    if (progress) progress->eraseStarted = true;
    if (!WriteRegister(pair, reg::ISP_STS, destination)) {
        // Old firmware leaves the write unanswered; a reply lost on the way
        // looks the same, so the status word decides what the flash holds.
        uint32_t status = 0;
        if (progress && ReadWordRegister(pair, reg::ISP_STS, status)) progress->eraseStarted = OperationRuns(status);
        reporter.ShowMessage(PromptId::UpdateWarning, "Not supported", kNotSupportedText, PromptIcon::Warning);
        return false;
    }
    clock.SleepMs(kEchoWaitMs);
    uint32_t status = 0;
    const bool statusRead = ReadWordRegister(pair, reg::ISP_STS, status);
    if (!statusRead || (status & isp::kStsEchoMask) != destination) {
        if (statusRead && progress) progress->eraseStarted = OperationRuns(status);
        const std::string text =
            Format("Error setting destination: %s, status %08X", IspErrorText(IspErrorCode(status)), status);
        Report(reporter, text);
        ShowError(reporter, text);
        return false;
    }

    const int64_t eraseStart = clock.WallSeconds();
    const uint32_t eraseBlocks = paddedSize / isp::kEraseBlockBytes + (paddedSize % isp::kEraseBlockBytes != 0);
    if (!WaitForIspState(reporter, pair, isp::kStateTakingData, {"Erasing block # ", JobStep::Erase, eraseBlocks},
                         pollMs)) {
        Report(reporter, "Error waiting status for writing");
        ShowError(reporter, "Error waiting status for writing");
        return false;
    }
    Report(reporter, Format("Erased in %.1f seconds", SecondsSince(eraseStart)));
    reporter.StepEnded(JobStep::Erase);
    if (!data) {
        reporter.SetStatusLine("Done erasing");
        reporter.AppendLog("Done erasing\r\n");
        return true;
    }

    const int64_t writeStart = clock.WallSeconds();
    PaddedImage image(data, size, blankBytes);
    const int32_t sentBefore = session.bytesWritten;
    bool ok = WriteData(session, reporter, pair, image, paddedSize) == WriteOutcome::AllSent;
    if (progress) progress->sent = static_cast<uint32_t>(std::max(0, session.bytesWritten - sentBefore));
    if (ok) {
        uint32_t finalStatus = 0;
        if (!WaitForIspState(reporter, pair, isp::kStateIdle, {"Waiting for completion", JobStep::Completion}, pollMs,
                             &finalStatus)) {
            reporter.SetStatusLine("Error waiting status for completion");
            ShowError(reporter, "Error waiting status for completion");
            reporter.AppendLog("Error waiting status for completion\r\n");
            ok = false;
        } else if (finalStatus & isp::kStsError) {
            // Idle with the error bit: the device gave up on the operation.
            // Taking that for completion would report a failed write as done.
            reporter.AppendLog(Format("(2) Read from ISP_STS %08X\r\n", finalStatus));
            ShowError(reporter, Format("Update failure, error %i status %08X",
                                       static_cast<int>(IspErrorCode(finalStatus)), finalStatus));
            ok = false;
        }
    }
    Report(reporter, Format("Written in %.1f seconds", SecondsSince(writeStart)));
    reporter.StepEnded(JobStep::Write);
    return ok;
}
