#pragma once
// Shared set-up of the page tests: a fresh session and image table, small
// stand-in images, scripted message boxes, a virtual clock, a simulated bus
// and a program folder of its own for the header files.

#include <filesystem>
#include <string>
#include <vector>

#include "base/clock.h"
#include "devicelink/usbdriver/simulated_usb_bus.h"
#include "engine/header_file.h"
#include "firmware/load_images.h"
#include "firmware/program_resources.h"
#include "firmware_fixture.h"

class PagesTest : public FirmwareTest {
protected:
    PagesTest();
    ~PagesTest() override;

    // Adds an instrument that answers at once; roles as its installed package lists them.
    SimInstrument& Attach(const std::string& model, const std::string& serial,
                          std::vector<uint32_t> roles = {4, 11, 5, 8});

    // Writes a one-component header file of that name into the program folder.
    void PlaceHeaderFile(const char* fileName);

    // Loads the stand-in images as the operation page does.
    bool LoadStandInImages(const std::string& packagePath = "");

    // The texts of the boxes asked so far, in order.
    std::vector<std::string> AskedTexts() const;

    const std::string programDirectory;
    // Roles 4, 11, 5, 8, 7 and 9: a KPX-630 may carry all but 9 and starts
    // with 7 unchecked.
    const Bytes mc;
    const Bytes bf;
    VirtualClock clock;
    SimulatedUsbBus bus;

private:
    std::vector<ProgramResource> table_;
    ScopedProgramResources resources_;
    ScopedProgramDirectory useDirectory_;
    ScopedProcessClock useClock_;
    ScopedProcessUsbBus useBus_;
};
