#pragma once
// A USB bus emulated with umockdev whose instruments are simulated ones: the
// libusb backend under test talks to /dev/bus/usb nodes, and every bulk URB
// it submits is answered by the SimInstrument's own wire logic, so the
// simulator stays the one model of the instrument.
//
//   EmulatedUsbBus emulated;                 // before libusb starts
//   SimInstrument& kpx = emulated.Plug(config);
//   LibusbUsbBus bus;                        // enumerates the emulated bus
//   ... kpx.CyclePort / a reboot ...
//   emulated.Sync();                         // the bus follows the instrument
//
// Instrument n sits on bus 1, port n. Each appearance on the bus gets a new
// device address, as a re-enumeration would; URBs on the node of an earlier
// appearance fail with ENODEV. The ioctls are answered on umockdev's worker
// thread; everything else here belongs to the test's thread.
//
// The program must run with umockdev's preload library (umockdev_main.cpp).

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/sim_bus.h"

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

// What the emulated port saw of the host, for assertions.
struct EmulatedPortLog {
    int claims = 0;                            // CLAIMINTERFACE and DISCONNECT_CLAIM of interface 0
    int releases = 0;                          // RELEASEINTERFACE of interface 0
    int driverDetaches = 0;                    // the bound kernel driver was let go
    int driverAttaches = 0;                    // and bound again
    int resets = 0;                            // USBDEVFS_RESET (the port-cycle request)
    int discards = 0;                          // URBs the host gave up on (its time-outs)
    std::vector<uint8_t> clearedHalts;         // endpoints
    std::vector<unsigned long> unknownIoctls;  // requests the emulation does not know
};

class EmulatedUsbBus {
public:
    EmulatedUsbBus();
    ~EmulatedUsbBus();
    EmulatedUsbBus(const EmulatedUsbBus&) = delete;
    EmulatedUsbBus& operator=(const EmulatedUsbBus&) = delete;

    // Plugs a simulated instrument into the next free port; it appears on the
    // bus at once when it is on its own bus.
    SimInstrument& Plug(const SimInstrumentConfig& config);
    SimBus& Sim() { return sim_; }

    // Makes the emulated bus show what the instruments do now: one that left
    // (port cycle, reboot) is removed with a "remove" uevent; one that is back
    // is added at a new address with an "add" uevent.
    void Sync();

    // The device node of port n's current appearance ("/dev/bus/usb/001/002"),
    // empty while it is off the bus.
    std::string DeviceNode(size_t port);

    // ---- faults of the wire, below the instrument ----

    // The next URB on that endpoint of port n stalls (-EPIPE); the
    // instrument never sees it.
    void StallNext(size_t port, uint8_t endpoint);
    // The next IN URB on that endpoint receives `bytes` bytes of 0xA5 and
    // then nothing, until the host gives up on it.
    void StallInAfter(size_t port, uint8_t endpoint, uint32_t bytes);
    // Appearances of port n from now on have a device node this user may
    // not open (the test must also run without CAP_DAC_OVERRIDE).
    void DenyAccess(size_t port);
    // A kernel driver of that name is bound to interface 0 of port n.
    void BindKernelDriver(size_t port, const std::string& driver);

    // ---- observation ----

    EmulatedPortLog Log(size_t port);
    bool InterfaceClaimed(size_t port);
    bool KernelDriverBound(size_t port);

private:
    struct Urb;
    struct Client;
    struct Port;

    static int OnIoctl(UMockdevIoctlBase* base, UMockdevIoctlClient* client, void* port);
    static void OnClientVanished(UMockdevIoctlBase* base, UMockdevIoctlClient* client, void* port);

    // Called on the worker thread with mutex_ held.
    void HandleIoctl(Port& port, UMockdevIoctlClient* client);
    void SubmitUrb(Port& port, Client& client, UMockdevIoctlClient* ioctlClient);
    void ReapUrb(Client& client, UMockdevIoctlClient* ioctlClient);
    void DiscardUrb(Port& port, Client& client, UMockdevIoctlClient* ioctlClient);
    bool AnswerControl(Port& port, Urb& urb);
    void AnswerBulk(Port& port, Client& client, Urb& urb);
    void ServeHeldIn(Port& port, Client& client);

    void Attach(Port& port);
    void Detach(Port& port);

    SimBus sim_;
    UMockdevTestbed* testbed_ = nullptr;
    std::string rootDir_;
    int nextAddress_ = 2;  // 1 is the root hub's
    std::mutex mutex_;     // the ports' state, shared with the worker thread
    std::vector<std::unique_ptr<Port>> ports_;
};
