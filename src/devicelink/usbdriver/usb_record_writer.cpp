/*
 * Appends a header and then operation lines to a recording file. Open sets the descriptor and the
 * start time; Write numbers and stamps an entry, formats it with UsbRecordLine and appends it. One
 * mutex guards the descriptor and both counters, so numbers and lines come in the same order.
 */
#include "devicelink/usbdriver/usb_record_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/clock.h"
#include "base/file_access.h"
#include "base/file_open_flags.h"
#include "base/format.h"
#include "log/log.h"

namespace {

// The whole text, or false with errno set.
bool WriteAll(int fd, const std::string& text) {
    // write may take only part of the text or be interrupted by a signal, so the loop goes on from
    // the first byte not yet taken.
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

UsbRecordWriter::~UsbRecordWriter() {
    if (fd_ >= 0) close(fd_);
}

bool UsbRecordWriter::Open(const std::string& path, const std::string& busDescription, std::string& error) {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) close(fd_);
    // Not inherited by the programs this one starts: each records its own.
    fd_ = OpenFileDescriptor(path, O_WRONLY | O_CREAT | O_APPEND | kOpenPrivate, 0644);
    if (fd_ < 0) {
        error = Format("cannot open the USB recording %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    Clock& clock = ProcessClock();
    startUs_ = clock.NowUs();
    const std::string header = UsbRecordHeader(busDescription, UtcTimeText(clock.WallSeconds())) + "\n";
    if (!WriteAll(fd_, header)) {
        error = Format("cannot write the USB recording %s: %s", path.c_str(), std::strerror(errno));
        close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

void UsbRecordWriter::Write(UsbRecordEntry& entry) {
    const int savedErrno = errno;
    {
        std::lock_guard lock(mutex_);
        // Numbered and timed even when no file is open or writing has failed, so the entry is
        // filled in either way.
        entry.index = nextIndex_++;
        entry.timeUs = ProcessClock().NowUs() - startUs_;
        if (fd_ >= 0 && !failed_) {
            std::string line = UsbRecordLine(entry);
            line.push_back('\n');
            if (!WriteAll(fd_, line)) {
                // Ends the recording for good: a later line would be appended to a half-written
                // one, and the message would repeat for each operation.
                failed_ = true;
                LogMessage(kLogError, "USB recording stopped at operation %llu: %s",
                           static_cast<unsigned long long>(entry.index), std::strerror(errno));
            }
        }
    }
    errno = savedErrno;
}

uint32_t UsbRecordWriter::NextDevice() {
    std::lock_guard lock(mutex_);
    return nextDevice_++;
}
