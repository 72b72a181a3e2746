#include "devicelink/device_open.h"

#include <memory>

#include "base/model_names.h"
#include "base/wire_protocol.h"
#include "devicelink/auto_lock.h"
#include "devicelink/device_channel.h"
#include "devicelink/device_label.h"
#include "devicelink/endpoint_binding.h"
#include "devicelink/isp_mode.h"
#include "devicelink/register_access.h"
#include "devicelink/usbdriver/usb_driver.h"

using namespace kpx;

DeviceOpening OpenDeviceChannel(DeviceChannel& channel, const std::string& label, std::string& modelName) {
    if (!channel.device) {
        channel.device = ProcessUsbBus().CreateDevice(usb::kKpxInterfaceGuid);
        if (!channel.device) return DeviceOpening::NotOpened;
    }
    if (!channel.deviceLock) {
        std::string id;
        if (!DeviceIdFromLabel(label, id)) return DeviceOpening::NotOpened;
        auto lock = std::make_unique<CAutoLock>(id);
        if (!lock->Held()) return DeviceOpening::NotOpened;
        channel.deviceLock = std::move(lock);
    }
    // A failure from here on keeps the lock: the device stays marked as held
    // by this program until the device list lets go of it.
    const std::optional<EndpointBinding> binding = OpenDeviceByLabel(*channel.device, label);
    if (!binding) return DeviceOpening::NotOpened;
    channel.Bind(*binding);
    modelName = BoundedDeviceName(channel.device->FriendlyName());
    bool ready = false;
    if (IsSeries78Model(modelName)) {
        uint32_t firmware = 0;
        ready = channel.dataIn && channel.dataOut && ReadWordRegister(channel.DataPair(), reg::FW_VERSION, firmware) &&
                firmware != 0;
    } else {
        ready = ProbeDevice(channel.DataPair()) && EnterIspMode(channel.CommandPair());
    }
    return ready ? DeviceOpening::Ready : DeviceOpening::Named;
}
