#pragma once
// The USB recording: every operation at the UsbDriver seam as one text line,
// written by the recording decorator (KPX_USB_RECORD) and read back by the
// replay bus (KPX_SIMULATOR=replay:FILE). docs/simulator.md documents the
// format; in short:
//
//   kpx-usb-record 1 <bus description> <UTC start, ISO 8601>
//   <index> <us since start> paths <guid> ok <path>... | fail
//   <index> <us> name <path> ok <name> | fail
//   <index> <us> create d<N> <guid> <state>
//   <index> <us> count d<N> <count>
//   <index> <us> open d<N> <index> <state>
//   <index> <us> close d<N>
//   <index> <us> drop d<N>
//   <index> <us> cycle d<N> ok|fail
//   <index> <us> out|in d<N> <endpoint> <requested> <time-out ms> <failure> <moved> <detail> <hex>
//   state: closed | open <name> <serial> <descriptor hex> <endpoint table> <bulk in> <bulk out>
//
// Fields are separated by one blank. Texts are escaped so that a field never
// holds a blank: code units 0x21..0x7E other than '%' stand for themselves,
// any other unit up to 0xFF is %HH, a larger UTF-16 unit %uHHHH, and the
// empty text is a lone '%'. A missing value is '-'. An OUT transfer's hex is
// the whole request (what was asked to move), an IN transfer's the bytes
// that arrived. The time is the operation's end.

#include <cstdint>
#include <string>
#include <vector>

#include "devicelink/usbdriver/usb_driver.h"

namespace kpx::usbrecord {

constexpr char kMagic[] = "kpx-usb-record";
constexpr int kVersion = 1;

}  // namespace kpx::usbrecord

enum class UsbRecordOp : uint8_t { Paths, Name, Create, Count, Open, Close, Drop, Cycle, Transfer };

// A device object as the program sees it after an open (or a failed one).
struct UsbDeviceState {
    bool open = false;
    std::string name;                 // FriendlyName, any bytes
    std::u16string serial;            // SerialNumber
    std::vector<uint8_t> descriptor;  // the 18 bytes; empty when the device gave none
    std::vector<int> endpoints;       // endpoint table: addresses, -1 for an entry without an object
    int bulkIn = -1;                  // address of BulkInEndpoint, -1 when null
    int bulkOut = -1;

    bool operator==(const UsbDeviceState&) const = default;
};

// One line. Which fields count depends on op (see the table above).
struct UsbRecordEntry {
    uint64_t index = 0;
    uint64_t timeUs = 0;
    UsbRecordOp op = UsbRecordOp::Paths;
    uint32_t device = 0;             // the N of dN: device objects numbered from 1 in creation order
    std::string argument;            // paths, create: the interface GUID; name: the path
    bool ok = false;                 // paths, name, cycle
    std::vector<std::string> paths;  // paths
    std::string name;                // name
    int number = 0;                  // count: the count; open: the index
    UsbDeviceState state;            // create, open
    // transfer
    uint8_t endpoint = 0;
    uint32_t requested = 0;
    uint32_t timeOutMs = 0;
    UsbFailure failure = UsbFailure::None;
    uint32_t moved = 0;
    std::string detail;  // the backend's name of the status; empty: none
    std::vector<uint8_t> bytes;

    bool IsIn() const { return (endpoint & 0x80) != 0; }
};

// "kpx-usb-record 1 <description> <start>"
std::string UsbRecordHeader(const std::string& busDescription, const std::string& startedUtc);
// True when line is a header of a version this program reads; version gets
// the number found (also when it is one it does not read).
bool ParseUsbRecordHeader(const std::string& line, int& version, std::string& busDescription);
bool IsUsbRecordHeader(const std::string& line);

// The line without its newline.
std::string UsbRecordLine(const UsbRecordEntry& entry);
// False, with what is wrong in error, when line is not an operation line.
bool ParseUsbRecordLine(const std::string& line, UsbRecordEntry& entry, std::string& error);

// The line's operation and arguments (what the program asked), without the
// index, the time and what the device answered: for messages.
std::string UsbRecordRequestText(const UsbRecordEntry& entry);

// The field escaping, exposed for tests.
std::string EscapeRecordText(const std::u16string& units);
std::string EscapeRecordBytes(const std::string& bytes);
bool UnescapeRecordText(const std::string& field, std::u16string& units);
bool UnescapeRecordBytes(const std::string& field, std::string& bytes);

// Upper-case hex without blanks, and back.
std::string RecordHex(const uint8_t* bytes, size_t length);
bool ParseRecordHex(const std::string& text, std::vector<uint8_t>& bytes);

const char* UsbFailureName(UsbFailure failure);
bool ParseUsbFailureName(const std::string& text, UsbFailure& failure);
