#pragma once
// Opening the operator's choice into a DeviceChannel: lock, endpoint binding,
// identification and, for models outside series 7 and 8, ISP mode.

#include <string>

struct DeviceChannel;
struct Instrument;

// How far opening got. Named: the device is open and bound and modelName
// holds its name, but it did not answer as it must.
enum class DeviceOpening { NotOpened, Named, Ready };

// Makes the channel's lock mark the device with that serial: taken when the
// channel has none, taken again when it was lost (CAutoLock::StillMarks).
// False when another program holds the device or no lock can be taken; the
// channel then holds no lock.
bool HoldDeviceLock(DeviceChannel& channel, const std::string& serial);

// Locks, opens and identifies the instrument into the channel. Series 7 and
// 8 must answer on the data pair; older models are put into ISP mode at
// once. A failure after locking keeps the lock. modelName is written from
// Named on: the name the opened device itself reports.
DeviceOpening OpenDeviceChannel(DeviceChannel& channel, const Instrument& instrument, std::string& modelName);
