#pragma once
// KPX_SIMULATOR=replay:FILE: a bus that answers from a USB recording
// (usb_record_format.h), plain or gzip-compressed. It lists the instruments
// the recording lists and gives the replies it holds, in order. Each
// operation the program asks for must be the next one recorded: the same
// operation on the same device object, the same arguments, and for a request
// the same bytes, with the transaction number compared as a number (the
// recording's numbers may be offset by a constant; the replies follow the
// same offset). Close and the end of a device object are not compared: they
// never reach the instrument.
//
// At the first difference the bus fails that operation, logs (error level,
// and on stderr) the exchange's index with the expected and the actual
// bytes, and from then on behaves as an instrument that has gone: listings
// are empty and transfers time out. Past the last recorded line it does the
// same, after saying so once. So a changed program fails loudly, at the
// exchange that changed, through its own failure handling.
//
// Time follows the recording: an answer is not given before the time the
// recording gives it (on the process clock; free under virtual time).

#include <memory>
#include <string>

#include "devicelink/usbdriver/usb_driver.h"

class ReplayUsbBus final : public UsbBus {
public:
    ReplayUsbBus();
    ~ReplayUsbBus() override;

    // Reads the first recording in path. A last line cut short (a run
    // killed while writing it) is left out; any other broken line is an
    // error, with its line number.
    bool Load(const std::string& path, std::string& error);

    std::unique_ptr<UsbDevice> CreateDevice(const char* interfaceGuid) override;
    bool InterfacePaths(const char* interfaceGuid, std::vector<std::string>& paths) override;
    bool RequestDeviceName(const std::string& path, char (&name)[kpx::usb::kDeviceNameBufferSize]) override;
    // "replay: FILE (recorded on libusb 1.0.26)"
    std::string Description() const override;
    bool IsSimulated() const override { return true; }

    // For tests and tools.
    size_t RecordedCount() const;  // operations in the recording, closes included
    size_t PlayedCount() const;    // operations matched so far
    bool Diverged() const;         // a request differed from the recording
    bool Exhausted() const;        // the program asked for more than the recording holds

    struct Core;

private:
    std::shared_ptr<Core> core_;
};
