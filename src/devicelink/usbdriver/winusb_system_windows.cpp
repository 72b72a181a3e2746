#include "devicelink/usbdriver/winusb_system_windows.h"

// The own header brings windows.h, which these two need first.
#include <cfgmgr32.h>
#include <setupapi.h>
#include <versionhelpers.h>

#include <memory>

#include "base/format.h"
#include "base/wide_text_windows.h"
#include "devicelink/usbdriver/device_interface_path.h"
#include "devicelink/usbdriver/usb_descriptors.h"
#include "devicelink/usbdriver/usb_driver.h"
#include "log/log.h"

namespace {

// GUID_DEVINTERFACE_USB_HUB: the interface of every USB hub.
constexpr GUID kUsbHubInterface = {0xf18a0e88, 0xc30c, 0x11d0, {0x88, 0x15, 0x00, 0xa0, 0xc9, 0x06, 0xbe, 0xd8}};
// GUID_DEVINTERFACE_USB_DEVICE: the interface of every USB device.
constexpr GUID kUsbDeviceInterface = {0xa5dcbf10, 0x6530, 0x11d2, {0x90, 0x1f, 0x00, 0xc0, 0x4f, 0xb9, 0x51, 0xed}};

// The hub's cycle-port request (IOCTL_USB_HUB_CYCLE_PORT) and its buffer,
// spelt out here: usbioctl.h cannot follow winusb.h, whose macros clash
// with its field names.
constexpr DWORD kHubCyclePortRequest = 0x00220444;
struct HubCyclePortParams {
    ULONG connectionIndex;
    ULONG statusReturned;
};

bool GuidOf(const std::string& text, GUID& guid) {
    GuidFields fields;
    if (!ParseGuid(text, fields)) return false;
    guid.Data1 = fields.data1;
    guid.Data2 = fields.data2;
    guid.Data3 = fields.data3;
    for (int i = 0; i < 8; ++i) guid.Data4[i] = fields.data4[i];
    return true;
}

struct DeviceInfoSetCloser {
    void operator()(void* set) const { SetupDiDestroyDeviceInfoList(set); }
};
using DeviceInfoSet = std::unique_ptr<void, DeviceInfoSetCloser>;

DeviceInfoSet PresentInterfaces(const GUID& guid) {
    HDEVINFO set = SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    return DeviceInfoSet(set == INVALID_HANDLE_VALUE ? nullptr : set);
}

enum class InterfaceEntry { Found, Skipped, End };

// The interface path of entry index, and its device. Skipped: its detail
// cannot be had; End: there is no such entry, or the list cannot be read on.
InterfaceEntry InterfaceAt(HDEVINFO set, const GUID& guid, DWORD index, std::wstring& path, SP_DEVINFO_DATA& device) {
    SP_DEVICE_INTERFACE_DATA interface {};
    interface.cbSize = sizeof interface;
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &guid, index, &interface)) return InterfaceEntry::End;
    DWORD size = 0;
    SetupDiGetDeviceInterfaceDetailW(set, &interface, nullptr, 0, &size, nullptr);
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) return InterfaceEntry::Skipped;
    std::vector<uint8_t> buffer(size);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    device = {};
    device.cbSize = sizeof device;
    if (!SetupDiGetDeviceInterfaceDetailW(set, &interface, detail, size, nullptr, &device))
        return InterfaceEntry::Skipped;
    path = detail->DevicePath;
    return InterfaceEntry::Found;
}

// The first of the device's location paths, empty when it has none.
std::string LocationOf(HDEVINFO set, SP_DEVINFO_DATA& device) {
    DWORD size = 0;
    SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_LOCATION_PATHS, nullptr, nullptr, 0, &size);
    if (size < sizeof(wchar_t)) return {};
    std::vector<wchar_t> paths(size / sizeof(wchar_t) + 1, L'\0');
    if (!SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_LOCATION_PATHS, nullptr,
                                           reinterpret_cast<BYTE*>(paths.data()), size, nullptr))
        return {};
    return Utf8FromWide(paths.data());  // a list of texts: the first one
}

// The calls that return a descriptor into a buffer of the largest size.
bool ReadStringDescriptor(WINUSB_INTERFACE_HANDLE usb, uint8_t index, uint16_t language, std::vector<uint8_t>& bytes) {
    bytes.assign(kUsbMaxDescriptorSize, 0);
    ULONG length = 0;
    if (!WinUsb_GetDescriptor(usb, kUsbStringDescriptorType, index, language, bytes.data(),
                              static_cast<ULONG>(bytes.size()), &length))
        return false;
    bytes.resize(length);
    return true;
}

bool ReadString(WINUSB_INTERFACE_HANDLE usb, uint8_t index, uint16_t language, std::u16string& text) {
    text.clear();
    if (index == 0) return true;  // the device has no such string
    std::vector<uint8_t> bytes;
    return ReadStringDescriptor(usb, index, language, bytes) && DecodeStringDescriptor(bytes, text);
}

// The service a device is bound to ("WinUSB", a vendor's driver), empty
// when it has none.
std::string ServiceOf(HDEVINFO set, SP_DEVINFO_DATA& device) {
    wchar_t service[256] = {};
    if (!SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_SERVICE, nullptr, reinterpret_cast<BYTE*>(service),
                                           sizeof service - sizeof(wchar_t), nullptr))
        return {};
    return Utf8FromWide(service);
}

// A device with the instruments' vendor and product id, whatever driver and
// interface class it was given.
struct KpxUsbDevice {
    std::string path;  // its USB device interface
    std::string serial;
    std::string service;  // the driver it is bound to; empty when none
    std::string location;
};

std::vector<KpxUsbDevice> KpxUsbDevices() {
    std::vector<KpxUsbDevice> found;
    GUID usbDevices = kUsbDeviceInterface;
    const DeviceInfoSet set = PresentInterfaces(usbDevices);
    if (!set) return found;
    for (DWORD index = 0;; ++index) {
        std::wstring path;
        SP_DEVINFO_DATA device;
        const InterfaceEntry entry = InterfaceAt(set.get(), usbDevices, index, path, device);
        if (entry == InterfaceEntry::End) break;
        InterfacePathParts parts;
        const std::string text = Utf8FromWide(path);
        if (entry != InterfaceEntry::Found || !ParseDeviceInterfacePath(text, parts) ||
            parts.vendorId != kpx::usb::kKpxVendorId || parts.productId != kpx::usb::kKpxProductId)
            continue;
        found.push_back({text, parts.serial, ServiceOf(set.get(), device), LocationOf(set.get(), device)});
    }
    return found;
}

bool SameText(const std::string& a, const std::string& b) {
    return CompareStringOrdinal(WideFromUtf8(a).c_str(), -1, WideFromUtf8(b).c_str(), -1, TRUE) == CSTR_EQUAL;
}

// Instruments bound to WinUSB by a generic tool carry the interface GUID the
// tool chose, not ours: they are found as USB devices with the instruments'
// vendor and product id, bound to WinUSB, that the class did not list.
// WinUSB opens them through that path as well.
void AddGenericBindings(std::vector<LocatedInterface>& interfaces) {
    std::vector<std::string> serials;
    for (const LocatedInterface& listed : interfaces) {
        InterfacePathParts parts;
        if (ParseDeviceInterfacePath(listed.path, parts)) serials.push_back(parts.serial);
    }
    for (const KpxUsbDevice& device : KpxUsbDevices()) {
        if (!SameText(device.service, "WinUSB")) continue;
        bool listed = false;
        for (const std::string& serial : serials) listed = listed || SameText(serial, device.serial);
        if (!listed) interfaces.push_back({device.path, device.location});
    }
}

}  // namespace

std::vector<BoundInstrument> BoundInstruments() {
    std::vector<BoundInstrument> found;
    for (const KpxUsbDevice& device : KpxUsbDevices()) found.push_back({device.serial, device.service});
    return found;
}

bool ListInterfaces(const std::string& interfaceGuid, std::vector<LocatedInterface>& interfaces) {
    interfaces.clear();
    GUID guid;
    if (!GuidOf(interfaceGuid, guid)) return false;
    const DeviceInfoSet set = PresentInterfaces(guid);
    if (!set) return false;
    for (DWORD index = 0;; ++index) {
        std::wstring path;
        SP_DEVINFO_DATA device;
        const InterfaceEntry entry = InterfaceAt(set.get(), guid, index, path, device);
        if (entry == InterfaceEntry::End) break;
        if (entry == InterfaceEntry::Found) interfaces.push_back({Utf8FromWide(path), LocationOf(set.get(), device)});
    }
    if (IsKpxInterfaceClass(interfaceGuid.c_str())) AddGenericBindings(interfaces);
    OrderByLocation(interfaces);
    return true;
}

bool WinUsbHandles::Open(const std::string& path, bool quiet) {
    Close();
    file_ = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (!quiet)
            LogMessage(kLogError, "Cannot open USB device %s: %s", path.c_str(), SystemErrorText(error).c_str());
        SetLastError(error);
        return false;
    }
    if (!WinUsb_Initialize(file_, &usb_)) {
        const DWORD error = GetLastError();
        if (!quiet)
            LogMessage(kLogError, "Cannot open USB device %s through WinUSB: %s", path.c_str(),
                       SystemErrorText(error).c_str());
        usb_ = nullptr;
        Close();
        SetLastError(error);
        return false;
    }
    return true;
}

void WinUsbHandles::Close() {
    if (usb_) WinUsb_Free(usb_);
    usb_ = nullptr;
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
}

void OpenDeviceNames::Add(const std::string& path, const std::u16string& product) {
    const std::lock_guard lock(mutex_);
    entries_.emplace_back(path, product);
}

void OpenDeviceNames::Remove(const std::string& path) {
    const std::lock_guard lock(mutex_);
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
        if (entry->first == path) {
            entries_.erase(entry);
            return;
        }
    }
}

bool OpenDeviceNames::Find(const std::string& path, std::u16string& product) const {
    const std::lock_guard lock(mutex_);
    for (const auto& entry : entries_) {
        if (entry.first != path) continue;
        product = entry.second;
        return true;
    }
    return false;
}

bool ReadDeviceDescriptor(WINUSB_INTERFACE_HANDLE usb, uint8_t (&descriptor)[18]) {
    uint8_t bytes[kUsbDeviceDescriptorSize] = {};
    ULONG length = 0;
    return WinUsb_GetDescriptor(usb, kUsbDeviceDescriptorType, 0, 0, bytes, sizeof bytes, &length) &&
           DecodeDeviceDescriptor(std::span<const uint8_t>(bytes, length), descriptor);
}

bool ReadDeviceStrings(WINUSB_INTERFACE_HANDLE usb, const uint8_t (&descriptor)[18], DeviceStrings& strings) {
    const DeviceDescriptorRecord fields = DeviceDescriptorFields(descriptor);
    uint16_t language = 0;
    if (fields.productIndex || fields.serialIndex) {
        std::vector<uint8_t> bytes;
        if (!ReadStringDescriptor(usb, 0, 0, bytes) || !FirstLanguage(bytes, language)) return false;
    }
    return ReadString(usb, fields.productIndex, language, strings.product) &&
           ReadString(usb, fields.serialIndex, language, strings.serial);
}

PortCycle CycleHubPort(const std::string& interfaceGuid, const std::string& path, std::string& failure) {
    // The request exists from Windows 8 on; older systems answer it with
    // an invalid-function error, so they are told apart before any call.
    if (!IsWindows8OrGreater()) {
        failure = "the port cycle needs Windows 8 or later";
        return PortCycle::Unavailable;
    }
    // An instrument a generic tool bound is listed under another class: the
    // one its path names.
    InterfacePathParts parts;
    const std::string pathClass = ParseDeviceInterfacePath(path, parts) ? parts.interfaceGuid : interfaceGuid;
    GUID guid;
    if (!GuidOf(pathClass, guid)) {
        failure = "no interface class " + pathClass;
        return PortCycle::Refused;
    }
    const DeviceInfoSet set = PresentInterfaces(guid);
    failure = "the device's hub port was not found";
    if (!set) return PortCycle::Refused;
    SP_DEVINFO_DATA device{};
    bool found = false;
    const std::wstring wanted = WideFromUtf8(path);
    for (DWORD index = 0; !found; ++index) {
        std::wstring candidate;
        const InterfaceEntry entry = InterfaceAt(set.get(), guid, index, candidate, device);
        if (entry == InterfaceEntry::End) return PortCycle::Refused;
        found = entry == InterfaceEntry::Found &&
                CompareStringOrdinal(candidate.c_str(), -1, wanted.c_str(), -1, TRUE) == CSTR_EQUAL;
    }
    // A USB device's address, to the hub it hangs on, is its port number.
    DWORD port = 0;
    DEVINST hub = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(set.get(), &device, SPDRP_ADDRESS, nullptr, reinterpret_cast<BYTE*>(&port),
                                           sizeof port, nullptr) ||
        port == 0 || CM_Get_Parent(&hub, device.DevInst, 0) != CR_SUCCESS)
        return PortCycle::Refused;
    wchar_t hubId[MAX_DEVICE_ID_LEN] = {};
    if (CM_Get_Device_IDW(hub, hubId, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) return PortCycle::Refused;
    GUID hubClass = kUsbHubInterface;
    ULONG size = 0;
    if (CM_Get_Device_Interface_List_SizeW(&size, &hubClass, hubId, CM_GET_DEVICE_INTERFACE_LIST_PRESENT) !=
            CR_SUCCESS ||
        size < 2)
        return PortCycle::Refused;
    std::vector<wchar_t> hubPaths(size, L'\0');
    if (CM_Get_Device_Interface_ListW(&hubClass, hubId, hubPaths.data(), size, CM_GET_DEVICE_INTERFACE_LIST_PRESENT) !=
            CR_SUCCESS ||
        hubPaths[0] == L'\0')
        return PortCycle::Refused;
    HANDLE hubFile = CreateFileW(hubPaths.data(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (hubFile == INVALID_HANDLE_VALUE) {
        // Only an administrator may open a hub for writing.
        const DWORD error = GetLastError();
        failure = "the hub cannot be opened: " + SystemErrorText(error);
        return error == ERROR_ACCESS_DENIED ? PortCycle::Unavailable : PortCycle::Refused;
    }
    HubCyclePortParams request{};
    request.connectionIndex = port;
    DWORD returned = 0;
    const bool sent = DeviceIoControl(hubFile, kHubCyclePortRequest, &request, sizeof request, &request,
                                      sizeof request, &returned, nullptr);
    const DWORD error = GetLastError();
    CloseHandle(hubFile);
    if (!sent) {
        failure = "the hub refused the request: " + SystemErrorText(error);
        return error == ERROR_ACCESS_DENIED ? PortCycle::Unavailable : PortCycle::Refused;
    }
    // USBD_STATUS_SUCCESS is 0; anything else is the hub's refusal.
    if (returned < sizeof request || request.statusReturned != 0) {
        failure = Format("the hub reported status 0x%08lX", static_cast<unsigned long>(request.statusReturned));
        return PortCycle::Refused;
    }
    failure.clear();
    return PortCycle::Done;
}
