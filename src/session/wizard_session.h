#pragma once
// The one record that the pages and the update engine share. The pages and
// the front ends reach the process-wide one through Session(); the engine
// works on the session it is given, and the layers below take the fields
// they need.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "base/stop_signals.h"
#include "devicelink/device_channel.h"
#include "devicelink/instrument.h"
#include "session/job_outcome.h"
#include "firmware/image_table.h"

class CheckList;
class RoleTree;
struct ImageSlot;
class JobNotifier;

class WizardSession {
public:
    WizardSession();
    ~WizardSession();
    WizardSession(const WizardSession&) = delete;
    WizardSession& operator=(const WizardSession&) = delete;

    // The chosen instrument, as a copy, so the job thread and the pages never
    // share its storage; its label is what the pages print.
    Instrument ChosenInstrument() const { return instrument_; }
    void SetInstrument(const Instrument& instrument) { instrument_ = instrument; }
    // Empty until an instrument is chosen.
    std::string DeviceLabel() const { return instrument_.serial.empty() ? std::string() : instrument_.Label(); }

    // 1 deviceLock, 19 commandOut, 20 commandIn, 21 dataOut, 22 dataIn,
    // 23 device: the open instrument.
    DeviceChannel channel;
    // 2: deviceLabel, the chosen instrument behind the accessors above
    std::unique_ptr<std::thread> jobThread;  // 3, only tested for null
    bool restrictedMode = false;             // 4
    std::string packagePath;                 // 5
    bool exportMode = false;                 // 6
    std::string modelName;                   // 7
    int32_t operationTimeoutMs = 60000;      // 8
    int32_t bytesWritten = 0;                // 9
    int32_t jobTotalBytes = 0;               // 10
    int32_t progressDivisor = 1;             // 11
    std::string jobError;                    // 12
    // The job's account of every module, filled as it goes; the completion
    // page adds what the instrument reports at the end.
    JobOutcome jobOutcome;
    // The program that keeps the update history ("kpxconfig 0.1.0"), set by
    // a front end; empty: the job writes none. journalProblem: why the
    // history could not be written, for the front end to say.
    std::string journalProgram;
    std::string journalProblem;
    CheckList* moduleList = nullptr;         // 13
    RoleTree* rolesTree = nullptr;           // 14
    ImageSlot* mcSlot = nullptr;             // 15, a row of images
    JobNotifier* progressPage = nullptr;     // 16
    // 17 statusLine, 18 logPane: the progress page's own widgets, reached
    // through its JobReporter
    bool updateFirmware = true;                                             // 24
    bool changeConfiguration = false;                                       // 25
    static constexpr const char* dpHeaderFileName = "a10_dptrx_hdr.rbf";    // 26
    static constexpr const char* hdmiHeaderFileName = "a10_hdtrx_hdr.rbf";  // 27
    bool dpHeaderPresent = false;                                           // 28
    bool hdmiHeaderPresent = false;                                         // 29
    // Set by a front end, from any thread, when the operator asks the job to
    // stop (a signal): the job finishes the ISP operation in progress and
    // stops before the next one. Never reset during the process.
    std::atomic<bool> stopRequested{false};
    // What the job is doing, for what a stop tells the operator: set by the
    // job (its power-cycle wait) and by a front end that runs the bench's
    // power-cycle command.
    std::atomic<StopPhase> jobPhase{StopPhase::Writing};
    int powerCycleCommandSeconds = 0;
    // The image table the pages load and the engine reads: the process-wide
    // one unless a test hands the session a table of its own.
    ImageRows images = ImageTable();

private:
    Instrument instrument_;
};

// The process-wide instance.
WizardSession& Session();

// The model text the model tests read: the opened device's own name when a
// device object exists, else modelName.
std::string DeviceModelText(const WizardSession& session);

// Tests: back to the initial values (releases any device, lock and thread).
void ResetSession();
