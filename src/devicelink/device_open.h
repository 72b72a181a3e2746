#pragma once
// Opening the operator's choice into a DeviceChannel: lock, endpoint binding,
// identification and, for models outside series 7 and 8, ISP mode.

#include <string>

struct DeviceChannel;

// How far opening got. Named: the device is open and bound and modelName
// holds its name, but it did not answer as it must.
enum class DeviceOpening { NotOpened, Named, Ready };

// Locks, opens and identifies the device with that label into the channel.
// Series 7 and 8 must answer on the data pair; older models are put into ISP
// mode at once. A failure after locking keeps the lock. modelName is written
// from Named on.
DeviceOpening OpenDeviceChannel(DeviceChannel& channel, const std::string& label, std::string& modelName);
