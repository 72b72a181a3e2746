#pragma once
// Appends a USB recording to a file (format: usb_record_format.h): the
// header line when it opens, then one line per operation, each handed to the
// system in one write as it happens, so a run that crashes or hangs leaves
// every exchange up to the last one on disk, and processes that share the
// file never cut into each other's lines. Safe from any thread; the lines
// are in the order the operations ended.

#include <cstdint>
#include <mutex>
#include <string>

#include "devicelink/usbdriver/usb_record_format.h"

class UsbRecordWriter {
public:
    UsbRecordWriter() = default;
    ~UsbRecordWriter();
    UsbRecordWriter(const UsbRecordWriter&) = delete;
    UsbRecordWriter& operator=(const UsbRecordWriter&) = delete;

    // Opens path for appending and writes the header; times count from now
    // on the process clock. False with a message when it cannot.
    bool Open(const std::string& path, const std::string& busDescription, std::string& error);

    // Gives the entry its index and time and writes it. errno is kept as the
    // operation left it: callers read it after a failed transfer.
    void Write(UsbRecordEntry& entry);

    // The number of the next device object (d1, d2, ...).
    uint32_t NextDevice();

private:
    std::mutex mutex_;
    int fd_ = -1;
    uint64_t startUs_ = 0;
    uint64_t nextIndex_ = 1;
    uint32_t nextDevice_ = 1;
    bool failed_ = false;
};
