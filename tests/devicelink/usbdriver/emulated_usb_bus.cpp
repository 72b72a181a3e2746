/*
 * Plays the kernel's USB device files: an instrument on the bus becomes a node in a umockdev
 * testbed, and the ioctls a host such as libusb makes on it are answered from the simulated
 * instrument. Plug() and Sync() attach and detach nodes on the caller's thread, while umockdev's
 * worker enters through OnIoctl() and OnClientVanished(); mutex_ guards the state they share. A
 * submitted URB goes to held or done, a discard moves it from held to done, and a reap returns it
 * and parks it in reaped. Sync() has to run after an instrument leaves or returns, or the nodes
 * stay as they were.
 */
#include "emulated_usb_bus.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <deque>
#include <stdexcept>

#include "base/format.h"
#include "base/little_endian.h"

namespace {

// Reaping after a disconnect is promised to the host here, and HandleIoctl() keeps that promise by
// still serving reaps on a port that is gone.
constexpr uint32_t kCapabilities = USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                   USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
constexpr uint8_t kStallFiller = 0xA5;
// The buffer of a control URB starts with the setup packet; reply data goes behind it.
constexpr size_t kSetupBytes = 8;
// These indexes stand in the device descriptor and are looked up again in AnswerControl(), so both
// must agree. Index 0 is taken by the language list.
constexpr uint8_t kManufacturerIndex = 1;
constexpr uint8_t kProductIndex = 2;
constexpr uint8_t kSerialIndex = 3;

// Device descriptor, then the one configuration: interface 0 (vendor class)
// with bulk endpoints of 512 bytes.
std::vector<uint8_t> Descriptors(bool dataEndpoints) {
    std::vector<uint8_t> endpoints = {0x01, 0x81};
    if (dataEndpoints) endpoints.insert(endpoints.end(), {0x03, 0x83});
    // The configuration's total length covers its own 9 bytes, the interface's 9 and 7 for each
    // endpoint: 32 with two endpoints, 46 with four. It must match what is appended below, since a
    // host uses it to find the end.
    const uint16_t total = static_cast<uint16_t>(9 + 9 + 7 * endpoints.size());
    std::vector<uint8_t> bytes = {18,
                                  0x01,
                                  0x00,
                                  0x02,
                                  0x00,
                                  0x00,
                                  0x00,
                                  64,  // USB 2.00, vendor-specific, EP0 64 bytes
                                  0x5D,
                                  0x7E,
                                  0x00,
                                  0x03,
                                  0x00,
                                  0x01,  // VID 0x7E5D, PID 0x0300, bcdDevice 1.00
                                  kManufacturerIndex,
                                  kProductIndex,
                                  kSerialIndex,
                                  1,
                                  9,
                                  0x02,
                                  static_cast<uint8_t>(total & 0xFF),
                                  static_cast<uint8_t>(total >> 8),
                                  1,
                                  1,
                                  0,
                                  0x80,
                                  250,
                                  9,
                                  0x04,
                                  0,
                                  0,
                                  static_cast<uint8_t>(endpoints.size()),
                                  0xFF,
                                  0x00,
                                  0x00,
                                  0};
    // The packet size is stored low byte first: 0x00, 0x02 is 0x0200 = 512.
    for (uint8_t address : endpoints) bytes.insert(bytes.end(), {7, 0x05, address, 0x02, 0x00, 0x02, 0});
    return bytes;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (uint8_t byte : bytes) text += Format("%02X", byte);  // the record format reads upper case only
    return text;
}

// A string descriptor of 8-bit text (the tests' strings are ASCII).
std::vector<uint8_t> StringDescriptor(const std::string& text) {
    // The length byte counts the two header bytes and two per character, so 7 characters give 16.
    // It can hold texts of up to 126 characters.
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(2 + 2 * text.size()), 0x03};
    for (char c : text) bytes.insert(bytes.end(), {static_cast<uint8_t>(c), 0});
    return bytes;
}

usbdevfs_urb& UrbOf(UMockdevIoctlData* data) { return *reinterpret_cast<usbdevfs_urb*>(data->data); }

// Fetches the structure the ioctl argument points to. The caller owns the reference left in data
// and must drop it after completing the ioctl; null means the client's memory could not be read.
template <typename T>
T* Resolve(UMockdevIoctlClient* client, UMockdevIoctlData*& data) {
    data = umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(T), nullptr);
    return data ? reinterpret_cast<T*>(data->data) : nullptr;
}

}  // namespace

// Holds one reference each to the URB and its buffer; buffer stays null for a transfer without
// data. Copies do not add references, so an URB must live in one list at a time and be released
// once.
struct EmulatedUsbBus::Urb {
    UMockdevIoctlData* urb = nullptr;
    UMockdevIoctlData* buffer = nullptr;
    bool stuck = false;  // answered only by the host's discard

    uint8_t Endpoint() const { return UrbOf(urb).endpoint; }
    // Clearing the pointers makes a second call harmless, and SubmitUrb() takes a null urb as the
    // sign that the instrument refused the transfer.
    void Release() {
        if (buffer) g_object_unref(buffer);
        if (urb) g_object_unref(urb);
        buffer = urb = nullptr;
    }
    // Only fills in the result fields. The host learns of them when the URB has been put in done
    // and is reaped.
    void Finish(int status, int length) {
        UrbOf(urb).status = status;
        UrbOf(urb).actual_length = length;
    }
};

struct EmulatedUsbBus::Client {
    std::deque<Urb> done;     // completed, waiting to be reaped
    std::vector<Urb> held;    // IN URBs waiting for a reply, and stuck ones
    std::vector<Urb> reaped;  // kept until the client's next ioctl has certainly synced them
    void ReleaseAll() {
        for (auto* list : {&held, &reaped}) {
            for (Urb& urb : *list) urb.Release();
            list->clear();
        }
        for (Urb& urb : done) urb.Release();
        done.clear();
    }
};

// A port outlives its device node: after a detach it stays in place, keeps its driver and access
// settings, and can be attached again under a new address. Signal handlers hold its address, so it
// must not move in memory.
struct EmulatedUsbBus::Port {
    EmulatedUsbBus* bus = nullptr;
    size_t number = 0;
    SimInstrument* instrument = nullptr;
    bool attached = false;
    int address = 0;
    std::string devnode;
    std::string syspath;
    // The instrument's presence as it was at the last attach. Transfers pass it along, so the
    // instrument can tell an old connection from the present one.
    uint64_t presence = 0;
    UMockdevIoctlBase* handler = nullptr;
    std::map<UMockdevIoctlClient*, Client> clients;
    // Both stall maps are keyed by endpoint address with its direction bit, such as 0x81, and an
    // entry works for one URB only.
    std::map<uint8_t, bool> stallNext;
    std::map<uint8_t, uint32_t> stallInAfter;
    bool denyAccess = false;
    // The name stays when the driver is detached, so that a later connect can bind it again;
    // driverBound tells the current state.
    std::string kernelDriver;
    bool driverBound = false;
    bool claimed = false;
    EmulatedPortLog log;

    // Turns true as soon as the instrument's presence changes, even before Sync() has removed the
    // node.
    bool Gone() const { return !attached || instrument->Presence() != presence; }
};

EmulatedUsbBus::EmulatedUsbBus() {
    // Every URB is a few socket round trips between this thread and
    // umockdev's worker, which inherits this; the default 50 us slack on
    // each wake-up would be most of an exchange.
    prctl(PR_SET_TIMERSLACK, 1UL);
    // Comes after the slack is set, because a thread takes the value from its creator when it
    // starts.
    testbed_ = umockdev_testbed_new();
    gchar* root = umockdev_testbed_get_root_dir(testbed_);
    rootDir_ = root;
    g_free(root);
}

EmulatedUsbBus::~EmulatedUsbBus() {
    // Nodes are detached before any URB or handler is released, so that no ioctl is being answered
    // from them meanwhile. The testbed goes last because the detach calls need it.
    for (auto& port : ports_) {
        if (port->attached) umockdev_testbed_detach_ioctl(testbed_, port->devnode.c_str(), nullptr);
    }
    for (auto& port : ports_) {
        for (auto& entry : port->clients) entry.second.ReleaseAll();
        if (port->handler) g_object_unref(port->handler);
    }
    g_object_unref(testbed_);
}

SimInstrument& EmulatedUsbBus::Plug(const SimInstrumentConfig& config) {
    auto port = std::make_unique<Port>();
    port->bus = this;
    port->number = ports_.size() + 1;
    port->instrument = &sim_.AddInstrument(config);
    // The port has to be in the list before Sync(), which attaches it at once if the instrument is
    // on the bus.
    ports_.push_back(std::move(port));
    Sync();
    return *ports_.back()->instrument;
}

// An instrument that left and came back between two calls has a new presence while being on the
// bus. It is detached and attached in the same pass, so the host sees a removal followed by a new
// device.
void EmulatedUsbBus::Sync() {
    for (auto& port : ports_) {
        if (port->attached && (port->instrument->Presence() != port->presence || !port->instrument->OnBus()))
            Detach(*port);
        if (!port->attached && port->instrument->OnBus()) Attach(*port);
    }
}

void EmulatedUsbBus::Attach(Port& port) {
    // Each attach takes a fresh address, while the device path follows the port: port 2 is
    // usb1/1-2 every time.
    const int address = nextAddress_++;
    const std::string devnode = Format("/dev/bus/usb/001/%03d", address);
    const std::string devpath = Format("/devices/pci0000:00/0000:00:14.0/usb1/1-%zu", port.number);
    const std::vector<uint8_t> descriptors = Descriptors(port.instrument->HasDataEndpoints());
    // The N line gives the contents of the device node and the H line those of the sysfs
    // descriptors file; both carry the same bytes because a host may read either. The doubled
    // backslash leaves an escaped newline in the record, so attribute values end in a newline as
    // in sysfs.
    const std::string record = Format(
        "P: %s\n"
        "N: bus/usb/001/%03d=%s\n"
        "E: DEVNAME=%s\n"
        "E: DEVTYPE=usb_device\n"
        "E: DRIVER=usb\n"
        "E: BUSNUM=001\n"
        "E: DEVNUM=%03d\n"
        "E: SUBSYSTEM=usb\n"
        "A: busnum=1\\n\n"
        "A: devnum=%d\\n\n"
        "A: devpath=%zu\\n\n"
        "A: speed=480\\n\n"
        "A: bConfigurationValue=1\\n\n"
        "A: bNumConfigurations=1\\n\n"
        "A: idVendor=7e5d\\n\n"
        "A: idProduct=0300\\n\n"
        "A: manufacturer=Korvani\\n\n"
        "A: product=%s\\n\n"
        "A: serial=%s\\n\n"
        "H: descriptors=%s\n",
        devpath.c_str(), address, Hex(descriptors).c_str(), devnode.c_str(), address, address, port.number,
        port.instrument->Model().c_str(), port.instrument->Serial().c_str(), Hex(descriptors).c_str());
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(testbed_, record.c_str(), &error)) {
        // The text is copied out before the error that owns it is freed.
        const std::string message = error ? error->message : "unknown";
        g_clear_error(&error);
        throw std::runtime_error("umockdev rejects the device record: " + message);
    }
    UMockdevIoctlBase* handler = umockdev_ioctl_base_new();
    g_signal_connect(handler, "handle-ioctl", G_CALLBACK(OnIoctl), &port);
    g_signal_connect(handler, "client-vanished", G_CALLBACK(OnClientVanished), &port);
    {
        // The state is complete before the node is attached: the worker may call in right after
        // that, and with attached still false it would answer ENODEV. The handler of the previous
        // attach is also given up here, as Detach() keeps it.
        std::lock_guard lock(mutex_);
        if (port.handler) g_object_unref(port.handler);
        port.handler = handler;
        port.address = address;
        port.devnode = devnode;
        port.syspath = "/sys" + devpath;
        port.presence = port.instrument->Presence();
        port.driverBound = !port.kernelDriver.empty();
        port.claimed = false;
        port.attached = true;
    }
    if (!umockdev_testbed_attach_ioctl(testbed_, devnode.c_str(), handler, &error)) {
        const std::string message = error ? error->message : "unknown";
        g_clear_error(&error);
        throw std::runtime_error("umockdev cannot emulate " + devnode + ": " + message);
    }
    // The mode is changed before the add event, so a host reacting to the event already finds the
    // node closed.
    if (port.denyAccess) chmod((rootDir_ + devnode).c_str(), 0);
    umockdev_testbed_uevent(testbed_, port.syspath.c_str(), "add");
}

void EmulatedUsbBus::Detach(Port& port) {
    std::string devnode;
    std::string syspath;
    {
        // From here the worker answers ENODEV to new transfers. The lock is dropped before the
        // umockdev calls because the worker's callbacks take it as well, and the names are copied
        // since devnode is cleared.
        std::lock_guard lock(mutex_);
        port.attached = false;
        devnode = port.devnode;
        syspath = port.syspath;
        port.devnode.clear();
    }
    // libusb learns of the departure only from the uevent.
    umockdev_testbed_uevent(testbed_, syspath.c_str(), "remove");
    umockdev_testbed_detach_ioctl(testbed_, devnode.c_str(), nullptr);
    umockdev_testbed_remove_device(testbed_, syspath.c_str());
    std::lock_guard lock(mutex_);
    // Unfinished URBs are released only now that the node takes no more ioctls.
    for (auto& entry : port.clients) entry.second.ReleaseAll();
    port.clients.clear();
}

// Ports count from 1; 0 or a number past the last makes at() throw. The result is empty while the
// port is detached.
std::string EmulatedUsbBus::DeviceNode(size_t port) {
    std::lock_guard lock(mutex_);
    return ports_.at(port - 1)->devnode;
}

void EmulatedUsbBus::StallNext(size_t port, uint8_t endpoint) {
    std::lock_guard lock(mutex_);
    ports_.at(port - 1)->stallNext[endpoint] = true;
}

// The next IN URB on the endpoint receives up to this many filler bytes and then hangs until the
// host discards it, which gives a transfer that times out with partial data.
void EmulatedUsbBus::StallInAfter(size_t port, uint8_t endpoint, uint32_t bytes) {
    std::lock_guard lock(mutex_);
    ports_.at(port - 1)->stallInAfter[endpoint] = bytes;
}

void EmulatedUsbBus::DenyAccess(size_t port) {
    std::lock_guard lock(mutex_);
    Port& p = *ports_.at(port - 1);
    p.denyAccess = true;
    if (p.attached) chmod((rootDir_ + p.devnode).c_str(), 0);
}

// Takes effect at once and again on each later attach.
void EmulatedUsbBus::BindKernelDriver(size_t port, const std::string& driver) {
    std::lock_guard lock(mutex_);
    Port& p = *ports_.at(port - 1);
    p.kernelDriver = driver;
    p.driverBound = true;
}

// Returns a copy, so the caller can inspect it while the worker goes on counting.
EmulatedPortLog EmulatedUsbBus::Log(size_t port) {
    std::lock_guard lock(mutex_);
    return ports_.at(port - 1)->log;
}

bool EmulatedUsbBus::InterfaceClaimed(size_t port) {
    std::lock_guard lock(mutex_);
    return ports_.at(port - 1)->claimed;
}

bool EmulatedUsbBus::KernelDriverBound(size_t port) {
    std::lock_guard lock(mutex_);
    return ports_.at(port - 1)->driverBound;
}

// ---- the worker thread ----

int EmulatedUsbBus::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* data) {
    Port& port = *static_cast<Port*>(data);
    std::lock_guard lock(port.bus->mutex_);
    port.bus->HandleIoctl(port, client);
    // TRUE tells umockdev that the ioctl was handled; HandleIoctl() has completed it on each of
    // its paths.
    return TRUE;
}

void EmulatedUsbBus::OnClientVanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* data) {
    Port& port = *static_cast<Port*>(data);
    std::lock_guard lock(port.bus->mutex_);
    auto found = port.clients.find(client);
    // A client without an entry has made no ioctl since the port was attached, or Detach() has
    // already cleared it.
    if (found == port.clients.end()) return;
    found->second.ReleaseAll();
    port.clients.erase(found);
}

void EmulatedUsbBus::HandleIoctl(Port& port, UMockdevIoctlClient* ioctlClient) {
    Client& client = port.clients[ioctlClient];
    // A new ioctl from this client means that its last reap is over, so the URBs parked by it can
    // go.
    for (Urb& urb : client.reaped) urb.Release();
    client.reaped.clear();

    const unsigned long request = umockdev_ioctl_client_get_request(ioctlClient);
    // After the instrument has gone, a host must still be able to cancel and collect its
    // outstanding URBs, so these two requests pass.
    if (port.Gone() && request != USBDEVFS_REAPURBNDELAY && request != USBDEVFS_DISCARDURB) {
        umockdev_ioctl_client_complete(ioctlClient, -1, ENODEV);
        return;
    }
    UMockdevIoctlData* data = nullptr;
    long result = 0;
    int error = 0;
    switch (request) {
        case USBDEVFS_GET_CAPABILITIES:
            if (uint32_t* caps = Resolve<uint32_t>(ioctlClient, data)) *caps = kCapabilities;
            break;
        case USBDEVFS_SUBMITURB: SubmitUrb(port, client, ioctlClient); return;
        case USBDEVFS_REAPURB:
        case USBDEVFS_REAPURBNDELAY:
            // Neither form waits here. EAGAIN means that nothing is finished yet; ENODEV comes
            // only once the finished URBs of a departed device have been drained.
            if (client.done.empty()) {
                umockdev_ioctl_client_complete(ioctlClient, -1, port.Gone() ? ENODEV : EAGAIN);
            } else {
                ReapUrb(client, ioctlClient);
            }
            return;
        case USBDEVFS_DISCARDURB: DiscardUrb(port, client, ioctlClient); return;
        case USBDEVFS_GETDRIVER:
            if (auto* driver = Resolve<usbdevfs_getdriver>(ioctlClient, data)) {
                if (driver->interface != 0 || !port.driverBound) {
                    result = -1, error = ENODATA;
                } else {
                    std::snprintf(driver->driver, sizeof driver->driver, "%s", port.kernelDriver.c_str());
                }
            }
            break;
        case USBDEVFS_DISCONNECT_CLAIM:
            if (auto* claim = Resolve<usbdevfs_disconnect_claim>(ioctlClient, data)) {
                // With the except flag the named driver is left bound, and the claim then fails
                // with EBUSY. Another bound driver is detached first and the claim succeeds.
                const bool spare =
                    (claim->flags & USBDEVFS_DISCONNECT_CLAIM_EXCEPT_DRIVER) && port.kernelDriver == claim->driver;
                if (claim->interface == 0 && port.driverBound && !spare) {
                    port.driverBound = false;
                    ++port.log.driverDetaches;
                }
                if (claim->interface != 0 || port.driverBound) {
                    result = -1, error = EBUSY;
                } else {
                    port.claimed = true;
                    ++port.log.claims;
                }
            }
            break;
        case USBDEVFS_CLAIMINTERFACE:
            if (unsigned* interface = Resolve<unsigned>(ioctlClient, data)) {
                // Unlike the request above, a plain claim does not push out a bound driver.
                if (*interface != 0 || port.driverBound) {
                    result = -1, error = *interface != 0 ? EINVAL : EBUSY;
                } else {
                    port.claimed = true;
                    ++port.log.claims;
                }
            }
            break;
        case USBDEVFS_RELEASEINTERFACE:
            if (unsigned* interface = Resolve<unsigned>(ioctlClient, data)) {
                if (*interface != 0 || !port.claimed) {
                    result = -1, error = EINVAL;
                } else {
                    port.claimed = false;
                    ++port.log.releases;
                }
            }
            break;
        case USBDEVFS_IOCTL:
            if (auto* command = Resolve<usbdevfs_ioctl>(ioctlClient, data)) {
                if (command->ifno != 0) {
                    result = -1, error = EINVAL;
                } else if (command->ioctl_code == static_cast<int>(USBDEVFS_DISCONNECT)) {
                    if (!port.driverBound) {
                        result = -1, error = ENODATA;
                    } else {
                        port.driverBound = false;
                        ++port.log.driverDetaches;
                    }
                } else if (command->ioctl_code == static_cast<int>(USBDEVFS_CONNECT)) {
                    // With no driver name known, a driver already bound or the interface claimed,
                    // the request succeeds without changing anything.
                    if (!port.kernelDriver.empty() && !port.driverBound && !port.claimed) {
                        port.driverBound = true;
                        ++port.log.driverAttaches;
                    }
                } else {
                    result = -1, error = ENOTTY;
                }
            }
            break;
        case USBDEVFS_CLEAR_HALT:
            // Only recorded: a scripted stall has used itself up, so there is no halt to clear.
            if (unsigned* endpoint = Resolve<unsigned>(ioctlClient, data))
                port.log.clearedHalts.push_back(static_cast<uint8_t>(*endpoint));
            break;
        case USBDEVFS_RESET:
            ++port.log.resets;
            // A reset drops the claim and restarts the connection at the instrument. The node
            // itself stays until the next Sync().
            port.claimed = false;
            port.instrument->CyclePort(port.presence);
            break;
        case USBDEVFS_SETINTERFACE:
        case USBDEVFS_SETCONFIGURATION: break;
        default: port.log.unknownIoctls.push_back(request); result = -1, error = ENOTTY;
    }
    umockdev_ioctl_client_complete(ioctlClient, result, error);
    // Dropped after completion, because what was written into data still has to reach the client.
    if (data) g_object_unref(data);
}

void EmulatedUsbBus::SubmitUrb(Port& port, Client& client, UMockdevIoctlClient* ioctlClient) {
    Urb urb;
    urb.urb = umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(ioctlClient), 0, sizeof(usbdevfs_urb), nullptr);
    if (!urb.urb) {
        umockdev_ioctl_client_complete(ioctlClient, -1, EFAULT);
        return;
    }
    const usbdevfs_urb& fields = UrbOf(urb.urb);
    // The buffer is reached through the pointer field inside the URB. A zero-length transfer has
    // none, and the bulk code then works with length 0.
    if (fields.buffer_length > 0)
        urb.buffer = umockdev_ioctl_data_resolve(urb.urb, offsetof(usbdevfs_urb, buffer),
                                                 static_cast<size_t>(fields.buffer_length), nullptr);
    if (fields.type == USBDEVFS_URB_TYPE_CONTROL) {
        // A refused control request is still a successful submit; the host finds the stall in the
        // status of the reaped URB.
        if (!AnswerControl(port, urb)) urb.Finish(-EPIPE, 0);
        client.done.push_back(urb);
    } else if (fields.type == USBDEVFS_URB_TYPE_BULK) {
        AnswerBulk(port, client, urb);
        // AnswerBulk() released the URB because the instrument is gone, so the submit itself must
        // fail and nothing is left to reap.
        if (!urb.urb) {  // refused outright
            umockdev_ioctl_client_complete(ioctlClient, -1, ENODEV);
            return;
        }
    } else {
        urb.Release();
        umockdev_ioctl_client_complete(ioctlClient, -1, EINVAL);
        return;
    }
    umockdev_ioctl_client_complete(ioctlClient, 0, 0);
}

bool EmulatedUsbBus::AnswerControl(Port& port, Urb& urb) {
    if (!urb.buffer || urb.buffer->data_len < static_cast<int>(kSetupBytes)) return false;
    const uint8_t* setup = urb.buffer->data;
    const uint8_t requestType = setup[0];
    const uint8_t request = setup[1];
    const uint8_t index = setup[2];
    const uint8_t type = setup[3];
    // The wanted length is stored low byte first: FF 00 asks for up to 255 bytes.
    const size_t wanted = static_cast<size_t>(setup[6] | setup[7] << 8);
    if (requestType != 0x80 || request != 0x06 || type != 0x03) return false;  // GET_DESCRIPTOR(STRING) only
    std::vector<uint8_t> reply;
    switch (index) {
        case 0: reply = {4, 0x03, 0x09, 0x04}; break;  // English (US)
        case kManufacturerIndex: reply = StringDescriptor("Korvani"); break;
        case kProductIndex: reply = StringDescriptor(port.instrument->Model()); break;
        case kSerialIndex: reply = StringDescriptor(port.instrument->Serial()); break;
        default: return false;
    }
    const size_t room = static_cast<size_t>(urb.buffer->data_len) - kSetupBytes;
    // A short request gets the start of the descriptor with its full length byte: a 16-byte string
    // asked for 2 bytes yields 16, 3, from which the host learns how much to ask for. The setup
    // bytes are not counted in the result.
    reply.resize(std::min({reply.size(), wanted, room}));
    umockdev_ioctl_data_update(urb.buffer, kSetupBytes, reply.data(), static_cast<int>(reply.size()));
    urb.Finish(0, static_cast<int>(reply.size()));
    return true;
}

void EmulatedUsbBus::AnswerBulk(Port& port, Client& client, Urb& urb) {
    const uint8_t endpoint = urb.Endpoint();
    const bool in = (endpoint & 0x80) != 0;
    const uint32_t length = urb.buffer ? static_cast<uint32_t>(urb.buffer->data_len) : 0;
    // This stall is looked at before the partial one, so with both set the first URB fails and the
    // next one hangs.
    if (port.stallNext[endpoint]) {
        port.stallNext[endpoint] = false;
        urb.Finish(-EPIPE, 0);
        client.done.push_back(urb);
        return;
    }
    if (in && port.stallInAfter.count(endpoint)) {
        // The count is cut to the buffer: 100 bytes asked for with room for 64 gives 64. Without a
        // buffer the filler is empty and no update is made.
        std::vector<uint8_t> filler(std::min(port.stallInAfter[endpoint], length), kStallFiller);
        port.stallInAfter.erase(endpoint);
        if (!filler.empty()) umockdev_ioctl_data_update(urb.buffer, 0, filler.data(), static_cast<int>(filler.size()));
        urb.Finish(0, static_cast<int>(filler.size()));
        urb.stuck = true;
        client.held.push_back(urb);
        return;
    }
    if (in) {
        // The URB joins the end of the queue even if a reply is ready, so that earlier reads on
        // the same endpoint are served first.
        client.held.push_back(urb);
        ServeHeldIn(port, client);
        return;
    }
    // Zero time-out: the emulated host does its own waiting.
    const SimTransferResult result =
        port.instrument->Out(port.presence, endpoint, urb.buffer ? urb.buffer->data : nullptr, length, 0);
    switch (result.status) {
        case SimTransferStatus::Ok:
            urb.Finish(0, static_cast<int>(result.length));
            client.done.push_back(urb);
            break;
        case SimTransferStatus::Gone: urb.Release(); return;
        case SimTransferStatus::TimedOut:  // the instrument does not take it: the host gives up
            urb.stuck = true;
            urb.Finish(0, 0);
            client.held.push_back(urb);
            return;
        default: urb.Finish(-EPIPE, 0); client.done.push_back(urb);
    }
    // The transfer may have produced replies, and any client of the port may have a read waiting
    // for them.
    for (auto& entry : port.clients) ServeHeldIn(port, entry.second);
}

void EmulatedUsbBus::ServeHeldIn(Port& port, Client& client) {
    for (auto it = client.held.begin(); it != client.held.end();) {
        Urb& urb = *it;
        const uint8_t endpoint = urb.Endpoint();
        // Asking for pending replies first keeps a read waiting instead of having In() report a
        // time-out and mark it stuck.
        if (urb.stuck || port.instrument->PendingReplies(endpoint) == 0) {
            ++it;
            continue;
        }
        const uint32_t room = urb.buffer ? static_cast<uint32_t>(urb.buffer->data_len) : 0;
        // The reply is read into a scratch buffer so that only the bytes really moved are written
        // to the client.
        std::vector<uint8_t> reply(room);
        const SimTransferResult result = port.instrument->In(port.presence, endpoint, reply.data(), room, 0);
        if (result.status == SimTransferStatus::Ok) {
            if (result.length > 0)
                umockdev_ioctl_data_update(urb.buffer, 0, reply.data(), static_cast<int>(result.length));
            urb.Finish(0, static_cast<int>(result.length));
        } else if (result.status == SimTransferStatus::Overflow) {
            urb.Finish(-EOVERFLOW, 0);
        } else if (result.status == SimTransferStatus::Gone) {
            urb.Finish(-ENODEV, 0);
        } else {
            urb.stuck = true;
            ++it;
            continue;
        }
        // The copy is made before the erase, as urb refers to the element being removed.
        client.done.push_back(urb);
        it = client.held.erase(it);
    }
}

void EmulatedUsbBus::DiscardUrb(Port& port, Client& client, UMockdevIoctlClient* ioctlClient) {
    // The argument is itself the address of the client's URB, not a structure to fetch, and is
    // compared with the address each held URB was read from.
    gulong address = 0;
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(ioctlClient);
    std::memcpy(&address, arg->data, std::min(sizeof address, static_cast<size_t>(arg->data_len)));
    for (auto it = client.held.begin(); it != client.held.end(); ++it) {
        if (it->urb->client_addr != address) continue;
        // Whatever the URB moved before the host gave up stays counted.
        UrbOf(it->urb).status = -ENOENT;
        // The discarded URB still has to be reaped. A stuck read that moved 12 bytes comes back
        // with -ENOENT and length 12.
        client.done.push_back(*it);
        client.held.erase(it);
        ++port.log.discards;
        umockdev_ioctl_client_complete(ioctlClient, 0, 0);
        return;
    }
    // An URB that has already finished is not in held. The host gets EINVAL and reaps its normal
    // result.
    umockdev_ioctl_client_complete(ioctlClient, -1, EINVAL);
}

void EmulatedUsbBus::ReapUrb(Client& client, UMockdevIoctlClient* ioctlClient) {
    // The caller has checked that done is not empty.
    Urb urb = client.done.front();
    client.done.pop_front();
    UMockdevIoctlData* slot =
        umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(ioctlClient), 0, sizeof(void*), nullptr);
    if (!slot) {
        urb.Release();
        umockdev_ioctl_client_complete(ioctlClient, -1, EFAULT);
        return;
    }
    // The slot receives the client's own address of the URB, so the host gets back the pointer it
    // submitted.
    umockdev_ioctl_data_set_ptr(slot, 0, urb.urb);
    umockdev_ioctl_client_complete(ioctlClient, 0, 0);
    g_object_unref(slot);
    client.reaped.push_back(urb);
}
