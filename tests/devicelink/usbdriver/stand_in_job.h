#pragma once
// The whole KPX-630 update job of the libusb and replay tests, as the wizard
// runs it: load the images, open the instrument, check every module the plan
// offers, keep the roles, run the job on its own thread, then open the
// instrument again and read what it has installed. Small stand-in images
// keep every step of the job (the BF bitstream is just over the 64 KiB
// header area, so it is still written body first) while a recording of it
// stays small.
//
// The operator answers OK to the power-cycle instructions and Yes to "not
// ready, retry?" three times, then No. beforeAnswer runs first (the emulated
// bus catches up with the instrument there, as the kernel would have seen it
// leave and return while the box was up).

#include <functional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/prompter.h"
#include "firmware_fixture.h"

struct StandInJobRun {
    bool imagesLoaded = false;
    bool opened = false;
    std::vector<std::string> planned;  // the module rows checked
    bool started = false;
    std::string jobError;
    std::string log;                 // the job's log pane, as the page shows it
    std::vector<std::string> asked;  // every prompt, in order
    bool reportRead = false;         // the completion page read the instrument
    std::string report;
};

class StandInJobTest : public FirmwareTest {
protected:
    StandInJobTest();
    ~StandInJobTest() override;

    // The job on the process bus. The bus must be installed first.
    StandInJobRun RunJob(const std::function<void()>& beforeAnswer = {});

    // The images the job writes; a test may change a byte before RunJob.
    Bytes& Bitstream() { return bf_; }

    // The virtual clock of every run starts here, so a recording and its
    // replay read the same ticks.
    static constexpr uint64_t kStartUs = 1'000'000'000;
    VirtualClock clock{kStartUs};

private:
    Bytes mc_;
    Bytes bf_;
    std::vector<ProgramResource> table_;
    ScopedProgramResources resources_;
    ScopedProcessClock useClock_;
    std::string runtimeDir_;
};
