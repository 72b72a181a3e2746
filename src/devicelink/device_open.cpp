/*
 * Brings a chosen instrument to a usable state in fixed steps: get a device object, hold the lock
 * for its serial, open and bind it, read its name, then check that it answers. The lock comes
 * before the open, so a device held elsewhere is never opened here. Each step leaves its result in
 * the channel, where the later steps find it.
 */
#include "devicelink/device_open.h"

#include <memory>

#include "base/model_names.h"
#include "base/wire_protocol.h"
#include "devicelink/auto_lock.h"
#include "devicelink/device_channel.h"
#include "devicelink/device_label.h"
#include "devicelink/endpoint_binding.h"
#include "devicelink/instrument.h"
#include "devicelink/isp_mode.h"
#include "devicelink/register_access.h"
#include "devicelink/usbdriver/usb_driver.h"

using namespace kpx;

bool HoldDeviceLock(DeviceChannel& channel, const std::string& serial) {
    if (channel.deviceLock && channel.deviceLock->StillMarks()) return true;
    // An empty serial names no device, so it yields no lock and ends in the same failure path as a
    // lock that is not held.
    auto lock = serial.empty() ? nullptr : std::make_unique<CAutoLock>(serial);
    if (!lock || !lock->Held()) {
        channel.deviceLock.reset();
        return false;
    }
    lock->NameHolder();
    channel.deviceLock = std::move(lock);
    return true;
}

DeviceOpening OpenDeviceChannel(DeviceChannel& channel, const Instrument& instrument, std::string& modelName) {
    if (!channel.device) {
        channel.device = ProcessUsbBus().CreateDevice(usb::kKpxInterfaceGuid);
        if (!channel.device) return DeviceOpening::NotOpened;
    }
    if (!HoldDeviceLock(channel, instrument.serial)) return DeviceOpening::NotOpened;
    // A failure from here on keeps the lock: the device stays marked as held
    // by this program until the device list lets go of it.
    const std::optional<EndpointBinding> binding = OpenInstrument(*channel.device, instrument);
    if (!binding) return DeviceOpening::NotOpened;
    // Binding comes before the checks below, because they take their endpoint pairs from the
    // channel.
    channel.Bind(*binding);
    modelName = BoundedDeviceName(channel.device->FriendlyName());
    bool ready = false;
    if (IsSeries78Model(modelName)) {
        uint32_t firmware = 0;
        ready = channel.dataIn && channel.dataOut && ReadWordRegister(channel.DataPair(), reg::FW_VERSION, firmware) &&
                firmware != 0;
    } else {
        // The probe runs first, so a silent device fails here without the register write and waits
        // of entering ISP mode.
        ready = ProbeDevice(channel.DataPair()) && EnterIspMode(channel.CommandPair());
    }
    return ready ? DeviceOpening::Ready : DeviceOpening::Named;
}
