/*
 * Keeps the endpoints Bind stores, picks a pair by ISP destination, and shuts the device down in
 * Release.
 */
#include "devicelink/device_channel.h"

#include "base/wire_protocol.h"
#include "devicelink/auto_lock.h"
#include "devicelink/isp_mode.h"
#include "devicelink/usbdriver/usb_driver.h"

using namespace kpx;

DeviceChannel::DeviceChannel() = default;

// Defined here because unique_ptr needs the complete CAutoLock and UsbDevice to delete them.
DeviceChannel::~DeviceChannel() = default;

void DeviceChannel::Bind(const EndpointBinding& binding) {
    commandOut = binding.commandOut;
    commandIn = binding.commandIn;
    dataOut = binding.dataOut;
    dataIn = binding.dataIn;
}

EndpointPair DeviceChannel::PairFor(int32_t destination) const {
    return destination == isp::kDestUx || destination == isp::kDestUf ? DataPair() : CommandPair();
}

void DeviceChannel::Release(const Instrument& instrument, ReleaseSteps steps) {
    // Uses the command endpoints, so it has to come before Close.
    if (device && steps.leaveIsp && commandOut && commandIn) LeaveIspMode(CommandPair(), *device, instrument);
    if (device) device->Close();
    if (steps.unlock) deviceLock.reset();
    // With these null, a second Release skips LeaveIspMode.
    commandOut = nullptr;
    commandIn = nullptr;
}
