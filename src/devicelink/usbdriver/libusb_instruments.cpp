/*
 * Finds the attached instruments through libusb and reads their identity. AttachedInstruments
 * takes a snapshot of the matching devices sorted by PhysicalPlace, and its entries can be given
 * to PortPathOf, DeviceNodePath and ReadInstrumentStrings for as long as the snapshot lives. The
 * strings come from the device itself through a handle; only when opening is refused for lack of
 * permission are they taken from sysfs, where the folder is matched by bus number and address.
 */
#include "devicelink/usbdriver/libusb_instruments.h"

#include <dirent.h>
#include <libusb.h>

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "base/format.h"
#include "devicelink/usbdriver/usb_driver.h"
#include "devicelink/usbdriver/utf16_text.h"

using namespace kpx;

namespace {

// A descriptor gives its own length in one byte, so none is longer than this.
constexpr int kMaxDescriptorBytes = 255;
constexpr int kMaxPortDepth = 7;  // USB allows 7 tiers below the root hub
constexpr char kSysfsUsbDevices[] = "/sys/bus/usb/devices";

// The sort key of a device: bus, then ports element by element, then address, so 1-4 comes before
// 1-4.2. The address changes when a device re-enumerates and therefore comes last, deciding only
// between equal bus and ports, as when the ports are unknown.
struct PhysicalPlace {
    uint8_t bus = 0;
    std::vector<uint8_t> ports;
    uint8_t address = 0;

    bool operator<(const PhysicalPlace& other) const {
        return std::tie(bus, ports, address) < std::tie(other.bus, other.ports, other.address);
    }
};

PhysicalPlace PlaceOf(libusb_device* device) {
    PhysicalPlace place;
    place.bus = libusb_get_bus_number(device);
    place.address = libusb_get_device_address(device);
    uint8_t ports[kMaxPortDepth];
    const int depth = libusb_get_port_numbers(device, ports, kMaxPortDepth);
    // An error or a depth of 0 leaves ports empty, which PortPathOf turns into an empty path.
    if (depth > 0) place.ports.assign(ports, ports + depth);
    return place;
}

bool IsInstrument(libusb_device* device) {
    libusb_device_descriptor descriptor;
    return libusb_get_device_descriptor(device, &descriptor) == LIBUSB_SUCCESS &&
           descriptor.idVendor == usb::kKpxVendorId && descriptor.idProduct == usb::kKpxProductId;
}

// The first language the device lists, which is the one its strings are
// meant to be read in.
bool ReadLanguage(libusb_device_handle* handle, uint16_t& language) {
    unsigned char buffer[kMaxDescriptorBytes];
    const int length = libusb_get_string_descriptor(handle, 0, 0, buffer, sizeof buffer);
    // Two header bytes and one 16-bit language id make 4 the shortest usable reply. The id is
    // little-endian: bytes 09 04 give 0x0409.
    if (length < 4 || buffer[1] != LIBUSB_DT_STRING) return false;
    language = static_cast<uint16_t>(buffer[2] | buffer[3] << 8);
    return true;
}

bool ReadString(libusb_device_handle* handle, uint8_t index, uint16_t language, std::u16string& text) {
    text.clear();
    if (index == 0) return true;  // the device has no such string
    unsigned char buffer[kMaxDescriptorBytes];
    const int length = libusb_get_string_descriptor(handle, index, language, buffer, sizeof buffer);
    if (length < 2 || buffer[1] != LIBUSB_DT_STRING) return false;
    // Reading ends at the smaller of the bytes received and the length the descriptor states. With
    // both at 10, at takes 2, 4, 6 and 8 and gives four UTF-16 units; an odd last byte is dropped.
    const int end = std::min(length, static_cast<int>(buffer[0]));
    for (int at = 2; at + 1 < end; at += 2) text.push_back(static_cast<char16_t>(buffer[at] | buffer[at + 1] << 8));
    return true;
}

// A sysfs attribute without its line break; false when it cannot be read.
bool ReadAttribute(const std::string& path, std::string& value) {
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return false;
    char buffer[512];
    const size_t length = std::fread(buffer, 1, sizeof buffer, file);
    std::fclose(file);
    value.assign(buffer, length);
    while (!value.empty() && (value.back() == '\n' || value.back() == '\0')) value.pop_back();
    return true;
}

bool ReadNumberAttribute(const std::string& path, unsigned& number) {
    std::string value;
    return ReadAttribute(path, value) && std::sscanf(value.c_str(), "%u", &number) == 1;
}

// The instrument's sysfs folder, found by its bus number and address.
bool SysfsFolder(libusb_device* device, std::string& folder) {
    DIR* dir = opendir(kSysfsUsbDevices);
    if (!dir) return false;
    bool found = false;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const std::string candidate = std::string(kSysfsUsbDevices) + "/" + entry->d_name;
        unsigned bus = 0;
        unsigned address = 0;
        // Interface entries such as "1-4:1.0" have no busnum or devnum, so their read fails and
        // the search goes on.
        if (ReadNumberAttribute(candidate + "/busnum", bus) && ReadNumberAttribute(candidate + "/devnum", address) &&
            bus == libusb_get_bus_number(device) && address == libusb_get_device_address(device)) {
            folder = candidate;
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

bool ReadSysfsStrings(libusb_device* device, InstrumentStrings& strings) {
    std::string folder;
    std::string product;
    std::string serial;
    // The serial is required: without its file the result is false and strings stays as it was.
    if (!SysfsFolder(device, folder) || !ReadAttribute(folder + "/serial", serial)) return false;
    ReadAttribute(folder + "/product", product);  // a device without a product string has no file
    strings.product = Utf16Of(product);
    strings.serial = Utf16Of(serial);
    return true;
}

}  // namespace

LibusbContext StartLibusb(std::string& error) {
    libusb_context* context = nullptr;
    const int status = libusb_init(&context);
    if (status != LIBUSB_SUCCESS) {
        error = Format("libusb cannot start: %s", libusb_error_name(status));
        return nullptr;
    }
    // libusb_exit is the deleter, so the context ends with the last copy of the shared pointer.
    return LibusbContext(context, libusb_exit);
}

AttachedInstruments::AttachedInstruments(libusb_context* context) {
    // A null context or a failed listing leaves the snapshot empty, with Count() 0.
    if (!context) return;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    if (count < 0) return;
    std::vector<std::pair<PhysicalPlace, libusb_device*>> found;
    for (ssize_t i = 0; i < count; ++i) {
        if (IsInstrument(list[i])) found.emplace_back(PlaceOf(list[i]), libusb_ref_device(list[i]));
    }
    // The 1 drops the list's own reference on each device. Those in found stay valid through the
    // libusb_ref_device above, which the destructor balances.
    libusb_free_device_list(list, 1);
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& entry : found) devices_.push_back(entry.second);
}

AttachedInstruments::~AttachedInstruments() {
    for (libusb_device* device : devices_) libusb_unref_device(device);
}

std::string PortPathOf(libusb_device* device) {
    const PhysicalPlace place = PlaceOf(device);
    if (place.ports.empty()) return {};
    std::string path = Format("%u-", place.bus);
    // For bus 1 and ports {4, 2} the text grows from "1-" to "1-4" to "1-4.2".
    for (size_t i = 0; i < place.ports.size(); ++i) path += Format(i == 0 ? "%u" : ".%u", place.ports[i]);
    return path;
}

std::string DeviceNodePath(libusb_device* device) {
    return Format("/dev/bus/usb/%03u/%03u", libusb_get_bus_number(device), libusb_get_device_address(device));
}

bool ReadInstrumentStrings(libusb_device_handle* handle, InstrumentStrings& strings) {
    libusb_device_descriptor descriptor;
    if (libusb_get_device_descriptor(libusb_get_device(handle), &descriptor) != LIBUSB_SUCCESS) return false;
    uint16_t language = 0;
    // The language is asked for only when there is a string to read, so a device with neither
    // string succeeds with both texts empty.
    if ((descriptor.iProduct || descriptor.iSerialNumber) && !ReadLanguage(handle, language)) return false;
    return ReadString(handle, descriptor.iProduct, language, strings.product) &&
           ReadString(handle, descriptor.iSerialNumber, language, strings.serial);
}

bool ReadInstrumentStrings(libusb_device* device, InstrumentStrings& strings) {
    libusb_device_handle* handle = nullptr;
    const int status = libusb_open(device, &handle);
    if (status == LIBUSB_SUCCESS) {
        const bool read = ReadInstrumentStrings(handle, strings);
        libusb_close(handle);
        return read;
    }
    // Other failures to open, such as a device that has just left, return false without looking in
    // sysfs.
    return status == LIBUSB_ERROR_ACCESS && ReadSysfsStrings(device, strings);
}
