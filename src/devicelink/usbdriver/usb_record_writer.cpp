#include "devicelink/usbdriver/usb_record_writer.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "base/clock.h"
#include "base/format.h"
#include "log/log.h"

namespace {

std::string UtcText(int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

}  // namespace

UsbRecordWriter::~UsbRecordWriter() {
    if (file_) std::fclose(file_);
}

bool UsbRecordWriter::Open(const std::string& path, const std::string& busDescription, std::string& error) {
    std::lock_guard lock(mutex_);
    if (file_) std::fclose(file_);
    file_ = std::fopen(path.c_str(), "a");
    if (!file_) {
        error = Format("cannot open the USB recording %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    Clock& clock = ProcessClock();
    startUs_ = clock.NowUs();
    const std::string header = UsbRecordHeader(busDescription, UtcText(clock.WallSeconds())) + "\n";
    if (std::fputs(header.c_str(), file_) < 0 || std::fflush(file_) != 0) {
        error = Format("cannot write the USB recording %s: %s", path.c_str(), std::strerror(errno));
        std::fclose(file_);
        file_ = nullptr;
        return false;
    }
    return true;
}

void UsbRecordWriter::Write(UsbRecordEntry& entry) {
    const int savedErrno = errno;
    {
        std::lock_guard lock(mutex_);
        entry.index = nextIndex_++;
        entry.timeUs = ProcessClock().NowUs() - startUs_;
        if (file_ && !failed_) {
            std::string line = UsbRecordLine(entry);
            line.push_back('\n');
            // One write per line and a flush: what is on disk is whole lines
            // up to the last operation that ended.
            if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fflush(file_) != 0) {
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
