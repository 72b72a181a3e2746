#include "devicelink/device_channel.h"

#include "devicelink/auto_lock.h"
#include "devicelink/usbdriver/usb_driver.h"

DeviceChannel::DeviceChannel() = default;

DeviceChannel::~DeviceChannel() = default;

void DeviceChannel::Bind(const EndpointBinding& binding) {
    commandOut = binding.commandOut;
    commandIn = binding.commandIn;
    dataOut = binding.dataOut;
    dataIn = binding.dataIn;
}
