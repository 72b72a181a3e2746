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

bool HoldDeviceLock(DeviceChannel& channel, const std::string& label) {
    if (channel.deviceLock && channel.deviceLock->StillMarks()) return true;
    std::string id;
    auto lock = DeviceIdFromLabel(label, id) ? std::make_unique<CAutoLock>(id) : nullptr;
    if (!lock || !lock->Held()) {
        channel.deviceLock.reset();
        return false;
    }
    channel.deviceLock = std::move(lock);
    return true;
}

DeviceOpening OpenDeviceChannel(DeviceChannel& channel, const std::string& label, std::string& modelName) {
    if (!channel.device) {
        channel.device = ProcessUsbBus().CreateDevice(usb::kKpxInterfaceGuid);
        if (!channel.device) return DeviceOpening::NotOpened;
    }
    if (!HoldDeviceLock(channel, label)) return DeviceOpening::NotOpened;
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
