#include "devicelink/device_open.h"

#include <memory>

#include "app/wizard_session.h"
#include "base/model_names.h"
#include "devicelink/auto_lock.h"
#include "devicelink/cypress_report.h"
#include "devicelink/device_label.h"
#include "devicelink/endpoint_pair.h"
#include "devicelink/isp_mode.h"
#include "devicelink/register_access.h"
#include "devicelink/register_map.h"
#include "devicelink/usbdriver/usb_driver.h"

namespace {

constexpr uint8_t kCommandOutAddress = 0x01;
constexpr uint8_t kCommandInAddress = 0x81;
constexpr uint8_t kDataOutAddress = 0x03;
constexpr uint8_t kDataInAddress = 0x83;

}  // namespace

bool BindEndpoints(UsbDevice& device, int index, UsbEndpoint*& commandOut, UsbEndpoint*& commandIn,
                   UsbEndpoint*& dataOut, UsbEndpoint*& dataIn) {
    if (!device.Open(index)) return false;
    commandOut = device.BulkOutEndpoint();
    commandIn = device.BulkInEndpoint();
    bool haveOut = commandOut != nullptr;
    bool haveIn = commandIn != nullptr;
    UsbEndpoint* foundDataOut = nullptr;
    UsbEndpoint* foundDataIn = nullptr;
    const int count = device.EndpointCount();
    for (int i = 0; i < count; ++i) {
        UsbEndpoint* endpoint = device.Endpoint(i);
        if (!endpoint) continue;
        switch (endpoint->Address()) {
            case kCommandOutAddress:
                commandOut = endpoint;
                haveOut = true;
                break;
            case kCommandInAddress:
                commandIn = endpoint;
                haveIn = true;
                break;
            case kDataOutAddress:
                foundDataOut = endpoint;
                break;
            case kDataInAddress:
                foundDataIn = endpoint;
                break;
            default:
                continue;
        }
        endpoint->SetTimeOutMs(kBoundEndpointTimeOutMs);
    }
    dataOut = foundDataOut ? foundDataOut : commandOut;
    dataIn = foundDataIn ? foundDataIn : commandIn;
    if (!haveOut || !haveIn) return false;
    RecordBoundDevice();
    return true;
}

bool OpenDeviceByLabel(UsbDevice& device, const std::string& label, UsbEndpoint*& commandOut,
                       UsbEndpoint*& commandIn, UsbEndpoint*& dataOut, UsbEndpoint*& dataIn) {
    // The count is asked again before every index: devices come and go while
    // instruments restart.
    for (int index = 0; index < device.DeviceCount(); ++index) {
        if (!device.Open(index)) continue;
        const std::string name = BoundedDeviceName(device.FriendlyName());
        const std::string serial = SerialText(device.SerialNumber());
        if (MakeDeviceLabel(name.c_str(), serial.c_str()) == label)
            return BindEndpoints(device, index, commandOut, commandIn, dataOut, dataIn);
    }
    device.Close();
    return false;
}

bool OpenSelectedDevice(const std::string& label) {
    WizardSession& session = Session();
    if (!session.device) {
        session.device = ProcessUsbBus().CreateDevice(kKpxInterfaceGuid);
        if (!session.device) return false;
    }
    if (!session.deviceLock) {
        std::string id;
        if (!DeviceIdFromLabel(label, id)) return false;
        auto lock = std::make_unique<CAutoLock>(id);
        if (!lock->Held()) return false;
        session.deviceLock = std::move(lock);
    }
    // A failure from here on keeps the lock: the device stays marked as held
    // by this program until the device list lets go of it.
    if (!OpenDeviceByLabel(*session.device, label, session.commandOut, session.commandIn, session.dataOut,
                           session.dataIn))
        return false;
    session.modelName = BoundedDeviceName(session.device->FriendlyName());
    session.SetDeviceLabel(label);
    if (IsSeries78Model(session.modelName)) {
        if (!session.dataIn || !session.dataOut) return false;
        uint32_t firmware = 0;
        return ReadWordRegister(DataPair(session), FW_VERSION, firmware) && firmware != 0;
    }
    return ProbeDevice(DataPair(session)) && EnterIspMode(CommandPair(session));
}
