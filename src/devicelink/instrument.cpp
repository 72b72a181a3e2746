/*
 * Builds Instrument values from what the bus reports. Discovery covers all found devices and
 * carries over their lock state, while the search by serial walks the interface paths itself and
 * stops at the first match.
 */
#include "devicelink/instrument.h"

#include "devicelink/device_discovery.h"
#include "devicelink/device_label.h"
#include "devicelink/usbdriver/usb_driver.h"

using namespace kpx;

std::string Instrument::Label() const {
    return MakeDeviceLabel(inUse ? devicelink::kInUseMark : model.c_str(), serial.c_str());
}

std::vector<Instrument> DiscoverInstruments() {
    std::vector<Instrument> instruments;
    UsbBus& bus = ProcessUsbBus();
    for (const DiscoveredDevice& found : DiscoverDevices(usb::kKpxInterfaceGuid)) {
        Instrument instrument;
        instrument.serial = found.entry.id;
        instrument.inUse = found.inUse;
        instrument.lockProblem = found.lockProblem;
        // The model stays empty for a device in use, so model checks see no name; Label prints the
        // mark instead.
        if (!found.inUse) instrument.model = found.entry.name;
        instrument.port = bus.PortPath(found.path);
        instruments.push_back(std::move(instrument));
    }
    return instruments;
}

std::optional<Instrument> FindInstrument(const std::string& serial) {
    UsbBus& bus = ProcessUsbBus();
    std::vector<std::string> paths;
    if (serial.empty() || !bus.InterfacePaths(usb::kKpxInterfaceGuid, paths)) return std::nullopt;
    for (const std::string& path : paths) {
        std::string id;
        if (!DeviceIdFromPath(path, id) || id != serial) continue;
        // The zero fill and the forced last zero keep this a terminated string whatever the
        // request leaves in it; an untouched buffer gives an empty model.
        char name[usb::kDeviceNameBufferSize] = {};
        bus.RequestDeviceName(path, name);
        name[usb::kDeviceNameBufferSize - 1] = '\0';
        return Instrument{id, name, bus.PortPath(path), false};
    }
    return std::nullopt;
}
