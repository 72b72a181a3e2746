// Faults at each module of a KPX-630 job: the job must end, say that it
// failed and what, and leave the device so that a new plan proposes the
// interrupted module again. Virtual time throughout: no cell may hang.

#include <functional>

#include "engine_sim_fixture.h"
#include "firmware/image_table.h"
#include "session/session_device.h"
#include "session/wizard_session.h"

namespace {

enum class Fault { TransferSpan, DeviceError, StalledCounter, NotBackAfterPowerCycle };

struct Cell {
    const char* module;
    Fault fault;
    const char* jobError;
};

constexpr const char* kUpload = "*** Image upload failed.";
constexpr const char* kBody = "*** Image upload failed (image body)";
constexpr const char* kNotBack = "*** Fatal error. Device not responding after power cycle.";

// The main package of an older model has no power cycle after it, so it has
// no "not back" cell.
const Cell kCells[] = {
    {"UX", Fault::TransferSpan, kUpload},   {"UX", Fault::DeviceError, kUpload},
    {"UX", Fault::StalledCounter, kUpload}, {"UX", Fault::NotBackAfterPowerCycle, kNotBack},
    {"UF", Fault::TransferSpan, kUpload},   {"UF", Fault::DeviceError, kUpload},
    {"UF", Fault::StalledCounter, kUpload}, {"UF", Fault::NotBackAfterPowerCycle, kNotBack},
    {"BF", Fault::TransferSpan, kBody},     {"BF", Fault::DeviceError, kBody},
    {"BF", Fault::StalledCounter, kBody},   {"BF", Fault::NotBackAfterPowerCycle, kNotBack},
    {"MC", Fault::TransferSpan, kBody},     {"MC", Fault::DeviceError, kBody},
    {"MC", Fault::StalledCounter, kBody},
};

SimFaults FaultOf(Fault fault) {
    SimFaults faults;
    switch (fault) {
        case Fault::TransferSpan:
            // From the middle of the module's data on, for 30 s.
            faults.failAfterRequests = 40;
            faults.failForUs = 30'000'000;
            break;
        case Fault::DeviceError:
            faults.errorAt = SimErrorPoint::Data;
            faults.errorAfterBytes = 8192;
            faults.errorCode = 5;
            break;
        case Fault::StalledCounter: faults.stallEraseAtBlock = 1; break;
        case Fault::NotBackAfterPowerCycle: faults.notBackAfterReboot = true; break;
    }
    return faults;
}

using FaultMatrixTest = EngineSimTest;

TEST_F(FaultMatrixTest, EveryFaultAtEveryModuleEndsAsAFailureAndTheModuleIsProposedAgain) {
    int serial = 0;
    for (const Cell& cell : kCells) {
        SCOPED_TRACE(std::string(cell.module) + " fault " + std::to_string(static_cast<int>(cell.fault)));
        SimulatedUsbBus cellBus;
        ScopedProcessUsbBus useCellBus(cellBus);
        ResetSession();
        const SimInstrumentConfig config = Instrument("KPX-630", "MATRIX" + std::to_string(10 + serial++));
        SimInstrument& kpx = cellBus.AddInstrument(config);
        ASSERT_TRUE(LoadAndOpen(config));
        Plan();
        ChooseDefaultRoles();

        LogWatchingFrontEnd front;
        const std::string partLine = std::string("Part ") + cell.module + " ->";
        front.reporter.onLog = [&](std::string_view text) {
            if (text.rfind(partLine, 0) == 0) kpx.SetFaults(FaultOf(cell.fault));
        };
        const uint64_t before = clock.ElapsedUs();
        ASSERT_TRUE(RunJob(&front));
        EXPECT_LT(clock.ElapsedUs() - before, 3'600'000'000u) << "ended within an hour of device time";

        // Not SUCCESS, and the reason is the module's stop.
        EXPECT_EQ(Session().jobError, cell.jobError);
        // The stop, then the end of the job all the same.
        const std::string log = MaskedJobSeconds(front.reporter.Log());
        EXPECT_NE(log.find(std::string(cell.jobError) + "\r\nCompleted in # seconds\r\n"), std::string::npos);
        EXPECT_EQ(front.reporter.Events().back().kind, JobEventKind::Position);

        // A fresh plan, after the operator has fixed what he can (the
        // device that never came back stays away).
        if (cell.fault != Fault::NotBackAfterPowerCycle) {
            kpx.SetFaults(SimFaults{});
            kpx.PowerCycle();
            clock.AdvanceMs(5000);
            ASSERT_TRUE(OpenSelectedDevice(Session().ChosenInstrument()));
        }
        const std::vector<ModulePlanRow> rows = Plan();
        const ModulePlanRow* row = Row(rows, cell.module);
        ASSERT_NE(row, nullptr);
        const bool proposed = row->checked && row->comment == "To be updated";
        EXPECT_TRUE(proposed || row->comment == "Error reading version") << row->existing << " " << row->comment;
        if (cell.fault != Fault::NotBackAfterPowerCycle) {
            EXPECT_TRUE(proposed) << row->existing;
        }
        ResetSession();
    }
}

// An instrument that stops answering once its job is done has not shown what
// it now holds: whatever its series, the report of the installed
// configuration is a failure, never a success.
TEST_F(FaultMatrixTest, AnInstrumentThatStopsAnsweringAfterItsJobFailsItsReport) {
    struct Row {
        const char* model;
        const char* only;  // the one module to update; null: the plan's own marks
    };
    const Row rows[] = {
        {"KPX-630", "UX"}, {"KPX-710", nullptr}, {"KPX-736", nullptr}, {"KPX-738", nullptr}, {"KPX-810", nullptr},
    };
    int serial = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.model);
        SimulatedUsbBus rowBus;
        ScopedProcessUsbBus useRowBus(rowBus);
        ResetSession();
        SimInstrumentConfig config = Instrument(row.model, "SILENT" + std::to_string(10 + serial++));
        config.timing = SimTiming::ZeroLatency();
        SimInstrument& kpx = rowBus.AddInstrument(config);
        ASSERT_TRUE(LoadAndOpen(config));
        Plan();
        if (row.only) CheckOnly({row.only});
        LogWatchingFrontEnd front;
        ASSERT_TRUE(RunJob(&front));
        ASSERT_EQ(Session().jobError, "");
        bool answeringOk = false;
        Report(&answeringOk);
        ASSERT_TRUE(answeringOk) << "the same report while the instrument answers";

        SimFaults silent;
        silent.failForUs = 3'600'000'000;
        kpx.SetFaults(silent);
        bool silentOk = true;
        const std::string report = Report(&silentOk);
        EXPECT_FALSE(silentOk) << report;
        ResetSession();
    }
}

}  // namespace
