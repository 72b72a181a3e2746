// What the WinUSB backend decides without the system: Windows error codes as
// transfer failures, the parts of a device interface path, the descriptors'
// bytes as records, and the physical order of the devices. Built and run on
// Linux and, under wine, in the Windows build.

#include <gtest/gtest.h>

#include <optional>

#include "devicelink/usbdriver/device_interface_path.h"
#include "devicelink/usbdriver/location_order.h"
#include "devicelink/usbdriver/usb_descriptors.h"
#include "devicelink/usbdriver/usb_driver.h"
#include "devicelink/usbdriver/usb_status_codes.h"
#include "devicelink/usbdriver/winusb_status.h"

using namespace kpx;

namespace {

TEST(WinUsbStatusTest, MapsEveryWindowsErrorOnceWithItsName) {
    struct Case {
        uint32_t error;
        UsbFailure failure;
        const char* name;
    };
    // Several codes share one failure, such as 121 and 1460 for a time-out, but each listed code
    // keeps its own name, so a log still tells them apart. The last two rows check the fallback
    // for unknown codes.
    const Case cases[] = {
        {usb::kErrorSuccess, UsbFailure::None, "ERROR_SUCCESS"},
        {121, UsbFailure::TimedOut, "ERROR_SEM_TIMEOUT"},
        {1460, UsbFailure::TimedOut, "ERROR_TIMEOUT"},
        {31, UsbFailure::Stalled, "ERROR_GEN_FAILURE"},
        {1167, UsbFailure::DeviceGone, "ERROR_DEVICE_NOT_CONNECTED"},
        {2, UsbFailure::DeviceGone, "ERROR_FILE_NOT_FOUND"},
        {22, UsbFailure::DeviceGone, "ERROR_BAD_COMMAND"},
        {55, UsbFailure::DeviceGone, "ERROR_DEV_NOT_EXIST"},
        {5, UsbFailure::AccessDenied, "ERROR_ACCESS_DENIED"},
        {6, UsbFailure::NotOpen, "ERROR_INVALID_HANDLE"},
        {234, UsbFailure::Overflow, "ERROR_MORE_DATA"},
        {111, UsbFailure::Overflow, "ERROR_BUFFER_OVERFLOW"},
        {995, UsbFailure::IoError, "ERROR_OPERATION_ABORTED"},
        {996, UsbFailure::IoError, "ERROR_IO_INCOMPLETE"},
        {997, UsbFailure::IoError, "ERROR_IO_PENDING"},
        {1, UsbFailure::IoError, "ERROR_INVALID_FUNCTION"},
        {87, UsbFailure::IoError, "ERROR_INVALID_PARAMETER"},
        {170, UsbFailure::IoError, "ERROR_BUSY"},
        // A code nobody expected is still a failure, never a success.
        {4242, UsbFailure::IoError, "ERROR_OTHER"},
        {0xFFFFFFFF, UsbFailure::IoError, "ERROR_OTHER"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FailureOfWindowsError(c.error), c.failure);
        EXPECT_STREQ(WindowsErrorName(c.error), c.name);
    }
    // The codes the failures report back (the Cypress error report) map home.
    for (UsbFailure failure : {UsbFailure::TimedOut, UsbFailure::DeviceGone, UsbFailure::Overflow, UsbFailure::NotOpen,
                               UsbFailure::AccessDenied}) {
        // CodesOf has to pick one Windows code for each failure, and that code must lead back to
        // the same failure. If it picked one that maps elsewhere, an error report would name
        // another kind of failure than the one that happened.
        EXPECT_EQ(FailureOfWindowsError(CodesOf(failure).lastError), failure);
    }
}

TEST(WinUsbStatusTest, TransferResultKeepsThePartMovedAndNeverCallsAFailureASuccess) {
    struct Case {
        const char* what;
        bool ok;
        uint32_t error;
        uint32_t transferred;
        // The size of the caller's buffer, the upper limit for the length reported.
        size_t room;
        UsbFailure failure;
        size_t length;
        // The name of the Windows error, or null where the transfer succeeded.
        const char* detail;
    };
    // The ok flag decides, not the error code: success with a leftover 121 is still a success, and
    // a failed call with code 0 becomes IoError. The length is the smaller of transferred and
    // room, so 600 bytes into 512 report 512, and a time-out after 256 bytes keeps those 256.
    const Case cases[] = {
        {"whole buffer", true, 0, 64, 64, UsbFailure::None, 64, nullptr},
        {"short read", true, 0, 12, 512, UsbFailure::None, 12, nullptr},
        {"more than the buffer is never reported", true, 0, 600, 512, UsbFailure::None, 512, nullptr},
        {"success ignores a stale last error", true, 121, 4, 4, UsbFailure::None, 4, nullptr},
        {"time-out after part of the data", false, 121, 256, 512, UsbFailure::TimedOut, 256, "ERROR_SEM_TIMEOUT"},
        {"unplugged", false, 1167, 0, 512, UsbFailure::DeviceGone, 0, "ERROR_DEVICE_NOT_CONNECTED"},
        {"stall", false, 31, 0, 64, UsbFailure::Stalled, 0, "ERROR_GEN_FAILURE"},
        {"failed call whose last error says success", false, 0, 0, 64, UsbFailure::IoError, 0, "ERROR_SUCCESS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const UsbTransferResult result = WinUsbTransferResult(c.ok, c.error, c.transferred, c.room);
        EXPECT_EQ(result.failure, c.failure);
        EXPECT_EQ(result.length, c.length);
        if (c.detail)
            EXPECT_STREQ(result.detail, c.detail);
        else
            EXPECT_EQ(result.detail, nullptr);
    }
}

TEST(DeviceInterfacePathTest, ReadsTheIdsSerialAndClassOfWindowsPathsInEitherCase) {
    struct Case {
        std::string path;
        uint16_t vendorId;
        uint16_t productId;
        std::string serial;
        std::string guid;
    };
    const Case cases[] = {
        {DeviceInterfacePath("A1B2C3D4"), 0x7E5D, 0x0300, "A1B2C3D4", "{8d3f2a61-4c7e-4b19-9a05-e26b7c1d4f90}"},
        {"\\\\?\\USB#VID_7E5D&PID_0300#a1b2c3d4#{8D3F2A61-4C7E-4B19-9A05-E26B7C1D4F90}", 0x7E5D, 0x0300, "a1b2c3d4",
         "{8D3F2A61-4C7E-4B19-9A05-E26B7C1D4F90}"},
        {"\\\\.\\usb#vid_7e5d&pid_0300#0000000000000042#{8d3f2a61-4c7e-4b19-9a05-e26b7c1d4f90}", 0x7E5D, 0x0300,
         "0000000000000042", "{8d3f2a61-4c7e-4b19-9a05-e26b7c1d4f90}"},
        {"usb#vid_04b4&pid_00f1&mi_00#6&2a3f1c&0&0000#{8d3f2a61-4c7e-4b19-9a05-e26b7c1d4f90}", 0x04B4, 0x00F1,
         "6&2a3f1c&0&0000", "{8d3f2a61-4c7e-4b19-9a05-e26b7c1d4f90}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        InterfacePathParts parts;
        ASSERT_TRUE(ParseDeviceInterfacePath(c.path, parts));
        EXPECT_EQ(parts.vendorId, c.vendorId);
        EXPECT_EQ(parts.productId, c.productId);
        // Serial and GUID come back in the case the path had; only the comparison with the
        // interface class ignores case.
        EXPECT_EQ(parts.serial, c.serial);
        EXPECT_EQ(parts.interfaceGuid, c.guid);
        // The class check looks at the GUID alone, so the row with another vendor and product id
        // passes it as well.
        EXPECT_TRUE(IsKpxInterfaceClass(parts.interfaceGuid.c_str()));
    }
}

TEST(DeviceInterfacePathTest, RefusesPathsOfAnotherFormAndLeavesThePartsAlone) {
    // Each path but the empty one departs from the valid form in one place: the bus name, a
    // three-digit id, a digit that isn't hex, the separator between the ids, an empty serial, a
    // missing class, missing braces, a GUID one digit short, and text after the closing brace.
    const char* const paths[] = {
        "",
        "\\\\?\\hid#vid_7e5d&pid_0300#A1B2C3D4#{8d3f2a61-4c7e-4b19-9a05-e26b7c1d4f90}",
        "\\\\?\\usb#vid_7e5&pid_0300#A1B2C3D4#{8d3f2a61-4c7e-4b19-9a05-e26b7c1d4f90}",
        "\\\\?\\usb#vid_7g5d&pid_0300#A1B2C3D4#{8d3f2a61-4c7e-4b19-9a05-e26b7c1d4f90}",
        "\\\\?\\usb#vid_7e5d-pid_0300#A1B2C3D4#{8d3f2a61-4c7e-4b19-9a05-e26b7c1d4f90}",
        "\\\\?\\usb#vid_7e5d&pid_0300##{8d3f2a61-4c7e-4b19-9a05-e26b7c1d4f90}",
        "\\\\?\\usb#vid_7e5d&pid_0300#A1B2C3D4",
        "\\\\?\\usb#vid_7e5d&pid_0300#A1B2C3D4#8d3f2a61-4c7e-4b19-9a05-e26b7c1d4f90",
        "\\\\?\\usb#vid_7e5d&pid_0300#A1B2C3D4#{8d3f2a61-4c7e-4b19-9a05-e26b7c1d4f9}",
        "\\\\?\\usb#vid_7e5d&pid_0300#A1B2C3D4#{8d3f2a61-4c7e-4b19-9a05-e26b7c1d4f90}x",
    };
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        InterfacePathParts parts;
        // Some of these paths are wrong only in the GUID, after a valid serial. The marker shows
        // whether the parser stored that serial before it had accepted the whole path.
        parts.serial = "untouched";
        EXPECT_FALSE(ParseDeviceInterfacePath(path, parts));
        EXPECT_EQ(parts.serial, "untouched");
    }
}

TEST(DeviceInterfacePathTest, GuidTextBecomesItsFields) {
    GuidFields guid;
    for (const char* text : {kpx::usb::kKpxInterfaceGuid, "{8d3f2a61-4c7e-4b19-9a05-e26b7c1d4f90}",
                             "8D3F2A61-4C7E-4B19-9A05-E26B7C1D4F90"}) {
        SCOPED_TRACE(text);
        // Cleared for each spelling, so fields left from the round before can't make a later one
        // pass.
        guid = {};
        ASSERT_TRUE(ParseGuid(text, guid));
        EXPECT_EQ(guid.data1, 0x8D3F2A61u);
        EXPECT_EQ(guid.data2, 0x4C7E);
        EXPECT_EQ(guid.data3, 0x4B19);
        // The first three fields are numbers, but the last two groups, 9A05 and E26B7C1D4F90, are
        // taken as eight single bytes in the order they are written.
        const uint8_t data4[8] = {0x9A, 0x05, 0xE2, 0x6B, 0x7C, 0x1D, 0x4F, 0x90};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(guid.data4[i], data4[i]) << i;
    }
    // Braces may be left out, as above, but not just one of them, and nothing may follow the
    // closing one. The other texts have a hyphen one place too late, a Z as the last digit, and
    // blanks in place of hyphens.
    for (const char* text : {"", "{}", "{8D3F2A61-4C7E-4B19-9A05-E26B7C1D4F90", "8D3F2A61-4C7E-4B19-9A05E-26B7C1D4F90",
                             "{8D3F2A61-4C7E-4B19-9A05-E26B7C1D4F9Z}", "{8D3F2A61 4C7E 4B19 9A05 E26B7C1D4F90}",
                             "{8D3F2A61-4C7E-4B19-9A05-E26B7C1D4F90}}"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseGuid(text, guid));
    }
}

// An instrument's device descriptor: USB 2.0, VID 7E5D, PID 0300, strings 1-3.
constexpr uint8_t kInstrumentDescriptor[18] = {18,   1,    0x00, 0x02, 0xFF, 0x00, 0x00, 64, 0x5D,
                                               0x7E, 0x00, 0x03, 0x01, 0x00, 1,    2,    3,  1};

TEST(UsbDescriptorsTest, DeviceDescriptorIsCheckedAndRead) {
    uint8_t descriptor[18] = {};
    ASSERT_TRUE(DecodeDeviceDescriptor(kInstrumentDescriptor, descriptor));
    EXPECT_TRUE(std::equal(std::begin(descriptor), std::end(descriptor), std::begin(kInstrumentDescriptor)));
    // Ids are stored low byte first: 5D 7E at offsets 8 and 9 read as 0x7E5D. The string indexes
    // are single bytes, the product's at 15 and the serial's at 16.
    const DeviceDescriptorRecord fields = DeviceDescriptorFields(descriptor);
    EXPECT_EQ(fields.vendorId, usb::kKpxVendorId);
    EXPECT_EQ(fields.productId, usb::kKpxProductId);
    EXPECT_EQ(fields.productIndex, 2);
    EXPECT_EQ(fields.serialIndex, 3);

    std::vector<uint8_t> wrongLength(std::begin(kInstrumentDescriptor), std::end(kInstrumentDescriptor));
    wrongLength[0] = 9;
    std::vector<uint8_t> wrongType(std::begin(kInstrumentDescriptor), std::end(kInstrumentDescriptor));
    wrongType[1] = 2;
    // Four reasons to refuse: no bytes at all, one byte short of 18, a length byte that isn't 18,
    // and a type byte that isn't 1.
    const std::vector<uint8_t> refused[] = {
        {}, {std::begin(kInstrumentDescriptor), std::begin(kInstrumentDescriptor) + 17}, wrongLength, wrongType};
    for (const std::vector<uint8_t>& bytes : refused) {
        // The initializer sets only the first byte to 0xAA and the rest to zero. Byte 0 is enough
        // to notice a copy from most of the inputs, which begin with 18 or 9.
        uint8_t out[18] = {0xAA};
        EXPECT_FALSE(DecodeDeviceDescriptor(bytes, out));
        EXPECT_EQ(out[0], 0xAA);
    }
}

TEST(UsbDescriptorsTest, StringDescriptorsAsLongAsTheyAndTheBytesSay) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
        std::u16string text;
    };
    // The text ends at the smaller of the descriptor's own length and the bytes received, less the
    // two header bytes, in whole 16-bit units. A claimed length of 10 with 6 bytes present gives
    // (6 - 2) / 2 = 2 units, "KP"; a length of 5 gives one unit and drops the odd byte.
    const Case cases[] = {
        {"serial", {18, 3, 'A', 0, '1', 0, 'B', 0, '2', 0, 'C', 0, '3', 0, 'D', 0, '4', 0}, true, u"A1B2C3D4"},
        {"non-ASCII", {6, 3, 0xFC, 0x00, 0x13, 0x20}, true, u"\u00fc\u2013"},
        {"empty string", {2, 3}, true, u""},
        {"own length shorter than the bytes", {4, 3, 'K', 0, 'P', 0, 'X', 0}, true, u"K"},
        {"bytes shorter than its length", {10, 3, 'K', 0, 'P', 0}, true, u"KP"},
        {"odd length drops the half character", {5, 3, 'K', 0, 'P'}, true, u"K"},
        {"not a string descriptor", {4, 1, 'K', 0}, false, u""},
        {"length below the header", {1, 3}, false, u""},
        {"nothing", {}, false, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A refused descriptor must leave the text empty, not stale. This differs from the device
        // descriptor above, whose output is left alone on refusal.
        std::u16string text = u"stale";
        EXPECT_EQ(DecodeStringDescriptor(c.bytes, text), c.ok);
        EXPECT_EQ(text, c.text);
    }

    uint16_t language = 0;
    // Two language ids, low byte first: 09 04 is 0x0409 and 07 04 is 0x0407. The first is the one
    // returned.
    const std::vector<uint8_t> languages = {6, 3, 0x09, 0x04, 0x07, 0x04};
    ASSERT_TRUE(FirstLanguage(languages, language));
    EXPECT_EQ(language, 0x0409);
    // A header without any id has no first language, and the next call has an id but the wrong
    // descriptor type.
    EXPECT_FALSE(FirstLanguage(std::vector<uint8_t>{2, 3}, language));
    EXPECT_FALSE(FirstLanguage(std::vector<uint8_t>{4, 2, 0x09, 0x04}, language));
}

TEST(UsbDescriptorsTest, EndpointTableHasTheControlEntryAndBulkPipesOnly) {
    // The first number of each pair is the transfer type, where 2 is bulk, 3 interrupt and 1
    // isochronous; the second is the endpoint address.
    const std::vector<PipeRecord> pipes = {{2, 0x01}, {2, 0x81}, {3, 0x82}, {2, 0x03}, {2, 0x83}, {1, 0x04}};
    // A pipe that isn't bulk leaves an empty entry instead of being dropped, so the pipe at
    // position i stays at index i + 1. Six pipes therefore give seven entries, and 0x03, the
    // fourth pipe, is at index 4.
    const std::vector<std::optional<uint8_t>> expected = {std::nullopt, 0x01, 0x81,        std::nullopt,
                                                          0x03,         0x83, std::nullopt};
    EXPECT_EQ(EndpointTableOf(pipes), expected);
    // The control entry is there even when the interface has no pipes.
    EXPECT_EQ(EndpointTableOf({}), std::vector<std::optional<uint8_t>>{std::nullopt});
}

TEST(LocationOrderTest, ComparesLocationPathsSegmentBySegmentByValue) {
    const std::string root = "PCIROOT(0)#PCI(1400)#USBROOT(0)";
    struct Case {
        std::string a;
        std::string b;
        int order;
    };
    // The first segment that differs decides, whatever follows it: port 3 with a device on its
    // port 9 still comes before port 4. Numbers compare by value, so 2 precedes 10, which plain
    // text order would reverse, and 02 equals 2. PCI numbers are hexadecimal, so 1C00 has to be
    // readable and follow 1400.
    const Case cases[] = {
        {root + "#USB(2)", root + "#USB(10)", -1},
        {root + "#USB(4)#USB(1)", root + "#USB(4)#USB(3)", -1},
        {root + "#USB(3)", root + "#USB(3)#USB(1)", -1},  // a hub before the devices on its ports
        {root + "#USB(3)#USB(9)", root + "#USB(4)", -1},
        {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)", "PCIROOT(0)#PCI(1C00)#USBROOT(0)#USB(1)", -1},
        {"PCIROOT(0)#PCI(0800)#PCI(0000)#USBROOT(0)#USB(1)", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)", -1},
        {root + "#USB(2)", root + "#USB(2)", 0},
        {root + "#USB(02)", root + "#USB(2)", 0},
        {"ACPI(_SB_)#ACPI(PCI0)", "ACPI(_SB_)#ACPI(PCI1)", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " vs " + c.b);
        EXPECT_EQ(CompareLocationPaths(c.a, c.b), c.order);
        // Swapping the arguments must flip the sign, since a sort needs an order that agrees with
        // itself from both sides.
        EXPECT_EQ(CompareLocationPaths(c.b, c.a), -c.order);
    }
}

TEST(LocationOrderTest, OrdersByPortAndPutsUnlocatedDevicesLastInTheirOrder) {
    const std::string root = "PCIROOT(0)#PCI(1400)#USBROOT(0)";
    // Devices with and without a location are mixed, and the located ones are out of order, so no
    // group is in its final place by chance.
    std::vector<LocatedInterface> interfaces = {
        {"no-location-1", ""},
        {"port-10", root + "#USB(10)"},
        {"no-location-2", ""},
        {"port-2-hub-3", root + "#USB(2)#USB(3)"},
        {"port-2-hub-1", root + "#USB(2)#USB(1)"},
    };
    // An empty location sorts behind every real one, and such devices keep the order they came in.
    // Port 2 goes before port 10, and behind port 2 the hub's port 1 before its port 3.
    OrderByLocation(interfaces);
    std::vector<std::string> order;
    for (const LocatedInterface& interface : interfaces) order.push_back(interface.path);
    EXPECT_EQ(order,
              (std::vector<std::string>{"port-2-hub-1", "port-2-hub-3", "port-10", "no-location-1", "no-location-2"}));
}

}  // namespace
