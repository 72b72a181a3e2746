#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/clock.h"
#include "devicelink/usbdriver/diagnostic_environment.h"
#include "devicelink/usbdriver/recording_usb_bus.h"
#include "devicelink/usbdriver/replay_usb_bus.h"
#include "devicelink/usbdriver/simulated_usb_bus.h"
#include "devicelink/usbdriver/system_usb_bus.h"
#include "devicelink/usbdriver/usb_driver.h"
#include "sim/sim_profile.h"

using namespace kpx;

namespace {

std::atomic<UsbBus*> gTestBus{nullptr};
std::mutex gInitMutex;
std::unique_ptr<UsbBus> gDefaultBus;
std::atomic<UsbBus*> gDefaultBusPointer{nullptr};
bool gInitResult = true;
std::string gInitError;

// KPX_SIM_TIME=virtual puts the whole process on this clock.
VirtualClock& ProcessVirtualClock() {
    static VirtualClock clock;
    return clock;
}

const char* Environment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// KPX_SIM_TIME over the profile's own setting; false with a message.
bool VirtualTimeWanted(bool profileSays, bool& virtualTime, std::string& error) {
    virtualTime = profileSays;
    if (const char* time = Environment("KPX_SIM_TIME")) {
        if (std::strcmp(time, "virtual") == 0) {
            virtualTime = true;
        } else if (std::strcmp(time, "real") != 0) {
            error = "KPX_SIM_TIME: expected \"virtual\" or \"real\"";
            return false;
        }
    }
    return true;
}

// Builds the simulated bus from the environment; false with a message, and
// then no simulated instrument is reachable at all.
bool MakeSimulatedBus(const char* setting, std::unique_ptr<UsbBus>& bus, std::string& error) {
    SimProfile profile;
    if (!LoadSimulatorSetting(setting, profile, error)) return false;
    bool virtualTime = false;
    if (!VirtualTimeWanted(profile.virtualTime, virtualTime, error)) return false;
    // KPX_SIM_STATE names the folder in place of the profile's state_dir.
    if (const char* folder = Environment("KPX_SIM_STATE")) profile.stateDir = folder;
    UseStateFolder(profile, profile.stateDir);
    // Before the instruments exist: they read the clock when they power on.
    if (virtualTime) SetProcessClock(&ProcessVirtualClock());
    auto simulated = std::make_unique<SimulatedUsbBus>(profile);
    if (!simulated->Sim().RestoreStates(error)) return false;
    if (const char* trace = Environment("KPX_SIM_TRACE")) {
        if (!simulated->Sim().OpenTrace(trace, error)) return false;
    }
    bus = std::move(simulated);
    return true;
}

// KPX_SIMULATOR=replay:FILE
bool MakeReplayBus(const char* path, std::unique_ptr<UsbBus>& bus, std::string& error) {
    bool virtualTime = false;
    if (!VirtualTimeWanted(false, virtualTime, error)) return false;
    // Before loading: the replay's time line starts then.
    if (virtualTime) SetProcessClock(&ProcessVirtualClock());
    auto replay = std::make_unique<ReplayUsbBus>();
    if (!replay->Load(path, error)) return false;
    bus = std::move(replay);
    return true;
}

using kpx::usb::kReplayPrefix;

// The bus the environment asks for; false with a message.
bool MakeProcessBus(std::unique_ptr<UsbBus>& bus, std::string& error) {
    // The wizard as much as kpxupdate: a FIFO or a device named there would
    // hold the program for ever.
    if (!CheckDiagnosticEnvironment(error)) return false;
    if (const char* setting = Environment("KPX_SIMULATOR")) {
        const bool ok = std::strncmp(setting, kReplayPrefix, std::strlen(kReplayPrefix)) == 0
                            ? MakeReplayBus(setting + std::strlen(kReplayPrefix), bus, error)
                            : MakeSimulatedBus(setting, bus, error);
        if (!ok) return false;
    } else {
        bus = MakeSystemUsbBus();
    }
    // Over whichever bus it is, so real and simulated runs record alike.
    if (const char* record = Environment("KPX_USB_RECORD")) {
        bus = StartUsbRecording(std::move(bus), record, error);
        if (!bus) return false;
    }
    return true;
}

}  // namespace

bool InitProcessUsbBus(std::string& error) {
    std::lock_guard lock(gInitMutex);
    if (!gDefaultBus) {
        std::unique_ptr<UsbBus> bus;
        gInitResult = MakeProcessBus(bus, gInitError);
        gDefaultBus = gInitResult ? std::move(bus) : MakeSystemUsbBus();
        gDefaultBusPointer.store(gDefaultBus.get(), std::memory_order_release);
    }
    error = gInitResult ? std::string() : gInitError;
    return gInitResult;
}

UsbBus& ProcessUsbBus() {
    if (UsbBus* bus = gTestBus.load(std::memory_order_acquire)) return *bus;
    if (UsbBus* bus = gDefaultBusPointer.load(std::memory_order_acquire)) return *bus;
    std::string ignored;
    InitProcessUsbBus(ignored);
    return *gDefaultBusPointer.load(std::memory_order_acquire);
}

void SetProcessUsbBus(UsbBus* bus) { gTestBus.store(bus, std::memory_order_release); }
