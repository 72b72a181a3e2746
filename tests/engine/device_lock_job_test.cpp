// The instrument stays held by this program for the whole job, power cycles
// included, and up to the end of the completion report: another program
// trying the device's lock at any moment must find it held, and one that got
// the device all the same stops the job before anything more is written.

#include <atomic>
#include <filesystem>
#include <functional>

#include "devicelink/auto_lock.h"
#include "devicelink/lock_contender.h"
#include "engine/update_job.h"
#include "engine_sim_fixture.h"
#include "firmware/image_table.h"
#include "session/wizard_session.h"

namespace {

// The process clock with a look at the world every `everyUs` of virtual
// time that passes in sleeps, on whichever thread sleeps.
class ProbingClock final : public Clock {
public:
    ProbingClock(VirtualClock& inner, uint64_t everyUs, std::function<void()> probe)
        : inner_(inner), everyUs_(everyUs), probe_(std::move(probe)), lastUs_(inner.NowUs()) {}

    uint64_t NowUs() override { return inner_.NowUs(); }
    int64_t WallSeconds() override { return inner_.WallSeconds(); }
    uint64_t FileTimeNow() override { return inner_.FileTimeNow(); }
    void SleepUs(uint64_t us) override {
        inner_.SleepUs(us);
        const uint64_t now = inner_.NowUs();
        uint64_t last = lastUs_.load();
        if (now - last >= everyUs_ && lastUs_.compare_exchange_strong(last, now)) probe_();
    }

private:
    VirtualClock& inner_;
    const uint64_t everyUs_;
    std::function<void()> probe_;
    std::atomic<uint64_t> lastUs_;
};

// The operator: OK to every message, Yes to every question; `onPowerCycle`
// runs while the power-cycle instructions are up (the device is off then).
class Operator final : public Prompter {
public:
    PromptAnswer Ask(const Prompt& prompt) override {
        if (prompt.text == kPowerCycleInstructions) {
            ++powerCycles;
            if (onPowerCycle) onPowerCycle();
        }
        return prompt.buttons == PromptButtons::YesNo ? PromptAnswer::Yes : PromptAnswer::Ok;
    }
    std::function<void()> onPowerCycle;
    int powerCycles = 0;
};

class DeviceLockJobTest : public EngineSimTest {
protected:
    std::string Log() const { return MaskedJobSeconds(frontEnd.reporter.Log()); }
};

TEST_F(DeviceLockJobTest, NoOtherProgramGetsTheInstrumentFromTheJobsStartToTheEndOfTheReport) {
    struct Case {
        const char* model;
        int powerCycles;
    };
    const Case cases[] = {{"KPX-630", 3}, {"KPX-738", 1}};
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        ResetSession();
        frontEnd.reporter.Clear();
        const SimInstrumentConfig config = Instrument(c.model, "HELD000" + std::to_string(serial++));
        LockContender other(config.serial);
        SimInstrument& kpx = Add(config);
        ASSERT_TRUE(LoadAndOpen(config));
        Plan();
        ChooseDefaultRoles();

        std::atomic<int> probes = 0;
        std::atomic<int> othersGotIt = 0;
        const auto probe = [&] {
            ++probes;
            if (other.TryOnce()) ++othersGotIt;
        };
        Operator person;
        int probesWhileOff = 0;
        person.onPowerCycle = [&] {
            probe();
            ++probesWhileOff;
        };
        ScopedPrompter usePerson(person);
        // At every sleep once 50 ms of device time have passed: the pause
        // after each power cycle alone is looked at 80 times.
        ProbingClock probing(clock, 50'000, probe);
        ScopedProcessClock useProbing(probing);

        probe();
        ASSERT_TRUE(RunJob());
        EXPECT_EQ(Session().jobError, "");
        EXPECT_EQ(person.powerCycles, c.powerCycles);
        EXPECT_EQ(kpx.RebootCount(), static_cast<uint32_t>(c.powerCycles));
        bool reportOk = false;
        Report(&reportOk);
        EXPECT_TRUE(reportOk);
        probe();

        EXPECT_EQ(othersGotIt, 0) << "of " << probes << " attempts";
        EXPECT_EQ(probesWhileOff, c.powerCycles);
        EXPECT_GT(probes, 80 * c.powerCycles);
        // The attempts are real: once this program lets go, the other gets it.
        ResetSession();
        EXPECT_TRUE(other.TryOnce());
    }
}

// The mark is lost during a power cycle (here its folder is removed, as a
// runtime folder is when its session ends): the job takes it again when it
// reopens the device, or, when another program has taken the device by
// then, stops before anything more is written.
TEST_F(DeviceLockJobTest, AMarkLostDuringAPowerCycleIsTakenAgainOrTheJobStops) {
    struct Case {
        const char* name;
        bool otherTakesIt;
        const char* jobError;
        size_t operations;  // UX, then UF unless the job stopped
    };
    const Case cases[] = {
        {"nobody took the device", false, "", 2},
        {"another program took the device", true, kDeviceInUseError, 1},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSession();
        frontEnd.reporter.Clear();
        SimInstrumentConfig config = Instrument("KPX-630", "LOST000" + std::to_string(serial++));
        config.timing = SimTiming::ZeroLatency();
        LockContender other(config.serial);
        SimInstrument& kpx = Add(config);
        ASSERT_TRUE(LoadAndOpen(config));
        Plan();
        CheckOnly({"UX", "UF"});

        Operator person;
        bool otherGotIt = false;
        person.onPowerCycle = [&] {
            if (person.powerCycles != 1) return;
            std::filesystem::remove_all(LockFolderPath());
            if (c.otherTakesIt) otherGotIt = other.TakeAndKeep();
        };
        ScopedPrompter usePerson(person);
        ASSERT_TRUE(RunJob());
        EXPECT_EQ(otherGotIt, c.otherTakesIt);
        EXPECT_EQ(Session().jobError, c.jobError);
        EXPECT_EQ(kpx.Operations().size(), c.operations);

        if (c.otherTakesIt) {
            EXPECT_NE(
                Log().find("Waiting for device...\r\n*** Fatal error: the device is in use by another program.\r\n"
                           "Completed in # seconds\r\n"),
                std::string::npos)
                << Log();
            EXPECT_EQ(Log().find("Part UF"), std::string::npos);
            EXPECT_EQ(MaskedJobSeconds(frontEnd.reporter.StatusLine()), "Completed in # seconds");
            // The completion page does not get the device either: a failed report.
            bool reportOk = true;
            Report(&reportOk);
            EXPECT_FALSE(reportOk);
            EXPECT_EQ(kpx.Operations().size(), 1u) << "nothing written after the fatal line";
            EXPECT_FALSE(Session().channel.deviceLock);
        } else {
            EXPECT_TRUE(Session().channel.deviceLock && Session().channel.deviceLock->StillMarks());
            EXPECT_FALSE(other.TryOnce());
            bool reportOk = false;
            Report(&reportOk);
            EXPECT_TRUE(reportOk);
        }
    }
}

}  // namespace
