/*
 * Opens one of the listed interfaces by its position and moves bytes over its bulk pipes with
 * blocking WinUSB calls. Opening reads the descriptor, strings and pipes once; later questions
 * about them are answered from those copies. Endpoints borrow the device's WinUSB handle, so
 * closing detaches them before the handle is freed, and a pointer a caller kept then reports
 * NotOpen. The path and product of an open device are also entered in the shared name list, and
 * closing takes them out.
 */
#include "devicelink/usbdriver/winusb_usb_device_windows.h"

#include <windows.h>
#include <winusb.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "devicelink/usbdriver/usb_descriptors.h"
#include "devicelink/usbdriver/usb_status_codes.h"
#include "devicelink/usbdriver/utf16_text.h"
#include "devicelink/usbdriver/winusb_status.h"
#include "log/log.h"

using namespace kpx;

// One bulk pipe of an open device; detached when the device closes.
class WinUsbEndpoint final : public UsbEndpoint {
public:
    WinUsbEndpoint(WINUSB_INTERFACE_HANDLE usb, uint8_t address) : usb_(usb), address_(address) {}

    uint8_t Address() const override { return address_; }
    uint32_t TimeOutMs() const override { return timeOutMs_; }
    // Only stores the value; the next Transfer hands it to the pipe, with 0 raised to 1 ms.
    void SetTimeOutMs(uint32_t ms) override { timeOutMs_ = ms; }
    UsbTransferResult Transfer(std::span<uint8_t> buffer) override;

    // Bit 7 of an endpoint address is its direction: 0x81 is in, 0x02 is out.
    bool IsIn() const { return (address_ & 0x80) != 0; }
    void Detach() { usb_ = nullptr; }

private:
    // The pipe's time-out policy, set again only when it changes.
    bool ApplyTimeOut(ULONG ms);

    // Borrowed from the device's handles, never freed here; null once detached.
    WINUSB_INTERFACE_HANDLE usb_;
    const uint8_t address_;
    uint32_t timeOutMs_ = usb::kInitialTimeOutMs;
    // Empty until a policy call succeeds, so the first transfer always sets the time-out.
    std::optional<ULONG> appliedTimeOutMs_;
};

// A refused policy call leaves the remembered value alone, so the next transfer tries again.
bool WinUsbEndpoint::ApplyTimeOut(ULONG ms) {
    if (appliedTimeOutMs_ == ms) return true;
    if (!WinUsb_SetPipePolicy(usb_, address_, PIPE_TRANSFER_TIMEOUT, sizeof ms, &ms)) return false;
    appliedTimeOutMs_ = ms;
    return true;
}

UsbTransferResult WinUsbEndpoint::Transfer(std::span<uint8_t> buffer) {
    if (!usb_) {
        errno = CodesOf(UsbFailure::NotOpen).errnoValue;
        return {UsbFailure::NotOpen, 0, nullptr};
    }
    // WinUSB waits forever on 0; the driver never does.
    const ULONG timeOut = std::max<uint32_t>(timeOutMs_, 1);
    // WinUSB takes a ULONG length: a longer buffer is moved only in part, and the result's length
    // tells how much.
    const ULONG room = static_cast<ULONG>(std::min<size_t>(buffer.size(), ULONG_MAX));
    ULONG moved = 0;
    // A transfer the pipe would not bound by its time-out is not started.
    bool ok = ApplyTimeOut(timeOut);
    if (ok) {
        ok = IsIn() ? WinUsb_ReadPipe(usb_, address_, buffer.data(), room, &moved, nullptr)
                    : WinUsb_WritePipe(usb_, address_, buffer.data(), room, &moved, nullptr);
    }
    // Read before any other call can overwrite it; it covers a refused time-out policy as well as
    // a failed pipe call.
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    // A failure keeps its byte count: a read that times out with 100 of 512 bytes reported gives
    // TimedOut and length 100.
    const UsbTransferResult result = WinUsbTransferResult(ok, error, moved, buffer.size());
    // A halted endpoint stays halted until the host clears it, and every
    // retry of the transport would fail the same way.
    if (result.failure == UsbFailure::Stalled) WinUsb_ResetPipe(usb_, address_);
    // Like the driver library, a failure leaves the thread's error set.
    if (!result.Ok()) errno = CodesOf(result.failure).errnoValue;
    return result;
}

WinUsbDevice::WinUsbDevice(std::string interfaceGuid, std::shared_ptr<OpenDeviceNames> names)
    : interfaceGuid_(std::move(interfaceGuid)), names_(std::move(names)) {}

WinUsbDevice::~WinUsbDevice() { Close(); }

// A failed listing counts as no devices, and 300 interfaces would be reported as 255.
int WinUsbDevice::DeviceCount() {
    std::vector<LocatedInterface> interfaces;
    if (!ListInterfaces(interfaceGuid_, interfaces)) return 0;
    return static_cast<int>(std::min<size_t>(interfaces.size(), 255));
}

// The index counts in a list made afresh here, so a device plugged in or removed since DeviceCount
// can shift it.
bool WinUsbDevice::Open(int index) {
    Close();
    std::vector<LocatedInterface> interfaces;
    if (index < 0 || !ListInterfaces(interfaceGuid_, interfaces) || static_cast<size_t>(index) >= interfaces.size())
        return false;
    const std::string& path = interfaces[static_cast<size_t>(index)].path;
    if (!handles_.Open(path, false)) return false;
    path_ = path;
    if (!ReadDeviceDescriptor(handles_.Usb(), descriptor_) ||
        !ReadDeviceStrings(handles_.Usb(), descriptor_, strings_) || !TakeEndpoints()) {
        LogMessage(kLogError, "Cannot read the descriptors of USB device %s", path.c_str());
        Close();
        return false;
    }
    // Entered only once every read has succeeded; named_ tells Close that there is an entry to
    // remove.
    names_->Add(path_, strings_.product);
    named_ = true;
    return true;
}

// Needs open handles and an empty table_, which Open's initial Close provides. All pipes are
// queried before the first endpoint is made, so a failed query leaves no half-filled table.
bool WinUsbDevice::TakeEndpoints() {
    USB_INTERFACE_DESCRIPTOR interface {};
    if (!WinUsb_QueryInterfaceSettings(handles_.Usb(), 0, &interface)) return false;
    std::vector<PipeRecord> pipes;
    for (UCHAR i = 0; i < interface.bNumEndpoints; ++i) {
        WINUSB_PIPE_INFORMATION pipe{};
        if (!WinUsb_QueryPipe(handles_.Usb(), 0, i, &pipe)) return false;
        pipes.push_back({static_cast<uint8_t>(pipe.PipeType), pipe.PipeId});
    }
    for (const std::optional<uint8_t>& address : EndpointTableOf(pipes)) {
        // An empty slot keeps its place, so that the indexes after it still match the table.
        if (!address) {
            table_.push_back(nullptr);
            continue;
        }
        endpoints_.push_back(std::make_unique<WinUsbEndpoint>(handles_.Usb(), *address));
        table_.push_back(endpoints_.back().get());
    }
    return true;
}

// Also serves a half-opened or already closed device. The name must go before path_ is cleared,
// since the path is its key. endpoints_ is left filled, which keeps callers' old pointers valid
// while the device object lives.
void WinUsbDevice::Close() {
    for (WinUsbEndpoint* endpoint : table_) {
        if (endpoint) endpoint->Detach();
    }
    table_.clear();
    if (named_) names_->Remove(path_);
    named_ = false;
    handles_.Close();
    path_.clear();
    strings_ = {};
    std::fill(std::begin(descriptor_), std::end(descriptor_), 0);
}

// Empty while closed, because Close clears the strings.
std::string WinUsbDevice::FriendlyName() const {
    return Utf8Prefix(Utf8Of(strings_.product), usb::kDeviceNameBufferSize - 1);
}

bool WinUsbDevice::DeviceDescriptor(uint8_t (&descriptor)[18]) const {
    if (!IsOpen()) return false;
    std::copy(std::begin(descriptor_), std::end(descriptor_), descriptor);
    return true;
}

// Null for an empty slot as well as for an index out of range, which is every index while closed.
UsbEndpoint* WinUsbDevice::Endpoint(int index) {
    return index >= 0 && static_cast<size_t>(index) < table_.size() ? table_[static_cast<size_t>(index)] : nullptr;
}

UsbEndpoint* WinUsbDevice::FirstBulk(bool in) {
    for (WinUsbEndpoint* endpoint : table_) {
        if (endpoint && endpoint->IsIn() == in) return endpoint;
    }
    return nullptr;
}

UsbEndpoint* WinUsbDevice::BulkInEndpoint() { return FirstBulk(true); }

UsbEndpoint* WinUsbDevice::BulkOutEndpoint() { return FirstBulk(false); }

// Nothing is closed here: after a successful cycle the handles still belong to the device as it
// was before, so it has to be opened again.
bool WinUsbDevice::CyclePort() {
    if (!IsOpen()) return false;
    std::string failure;
    switch (CycleHubPort(interfaceGuid_, path_, failure)) {
        case PortCycle::Done: return true;
        case PortCycle::Unavailable:
            // The job's road goes on as after any cycle that did not restart
            // the instrument: the operator is asked to switch it off and on.
            LogMessage(kLogError,
                       "The port cycle of USB device %s is unavailable (%s; it needs Windows 8 or later and "
                       "Administrator rights): switch the instrument off and on when asked",
                       path_.c_str(), failure.c_str());
            return false;
        case PortCycle::Refused: break;
    }
    LogMessage(kLogError, "The hub did not cycle the port of USB device %s: %s", path_.c_str(), failure.c_str());
    return false;
}
