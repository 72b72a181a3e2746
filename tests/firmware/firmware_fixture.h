#pragma once
// Shared set-up of the firmware tests: a fresh session and image table, a
// scripted prompter, and small packages built to order.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "base/scripted_prompter.h"
#include "devicelink/usbdriver/usb_driver.h"
#include "firmware/image_id_word.h"
#include "firmware/image_slot.h"
#include "firmware/image_table.h"
#include "firmware/program_resources.h"
#include "session/wizard_session.h"

using Bytes = std::vector<uint8_t>;

struct FixtureComponent {
    RoleCode role;
    uint32_t size;
};

// A package in the main package format: header words, version, components
// back to back from 0x10000, each beginning with 0xFF filler and otherwise
// distinct, records "KORV" F 1.0.22 N 1.9.72, header check stored.
Bytes MakePackage(std::initializer_list<FixtureComponent> components, uint32_t version = 0x156A,
                  uint32_t headerWords = 285);

// A raw bitstream of `size` bytes whose header spells `idWord`.
Bytes MakeBitstream(ImageIdWord idWord, size_t size = 300);

// Small images in the places of the six embedded ones: UX, UF, PD and PX are
// fixed bytes the loading code accepts, BF and MC are the caller's (which
// must outlive the table).
std::vector<ProgramResource> StandInResources(const Bytes& bf, const Bytes& mc);

// Writes bytes to a fresh file under the test's temporary folder.
std::string WriteTempFile(const std::string& name, const Bytes& bytes);

// A device object that only answers its name.
class NamedDevice final : public UsbDevice {
public:
    explicit NamedDevice(std::string name) : name_(std::move(name)) {}
    int DeviceCount() override { return 1; }
    bool Open(int) override { return true; }
    void Close() override {}
    bool IsOpen() const override { return true; }
    std::string FriendlyName() const override { return name_; }
    std::u16string SerialNumber() const override { return u"A1B2C3D4"; }
    bool DeviceDescriptor(uint8_t (&)[18]) const override { return false; }
    int EndpointCount() const override { return 0; }
    UsbEndpoint* Endpoint(int) override { return nullptr; }
    UsbEndpoint* BulkInEndpoint() override { return nullptr; }
    UsbEndpoint* BulkOutEndpoint() override { return nullptr; }
    bool CyclePort() override { return false; }

private:
    std::string name_;
};

class FirmwareTest : public ::testing::Test {
protected:
    FirmwareTest() : scopedPrompter_(prompter) {
        ResetSession();
        ResetImageTable();
    }
    ~FirmwareTest() override {
        ResetSession();
        ResetImageTable();
    }

    // Points the session's mcSlot at `package` (borrowed).
    void UsePackage(const Bytes& package) {
        slot_ = std::make_unique<ImageSlot>();
        slot_->resourceId = kpx::firmware::kMcResource;
        slot_->name = "MC";
        SetBorrowedData(*slot_, package);
        Session().mcSlot = slot_.get();
    }

    ScriptedPrompter prompter;

private:
    ScopedPrompter scopedPrompter_;
    std::unique_ptr<ImageSlot> slot_;
};
