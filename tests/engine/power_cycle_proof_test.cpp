// A power cycle counts only when the instrument was seen to restart into
// the module just written: an OK (or a bench command) that cycled nothing
// stops the job before the next module, with nothing more written.

#include <functional>

#include "base/wire_protocol.h"
#include "engine/update_job.h"
#include "engine_sim_fixture.h"
#include "session/wizard_session.h"

using namespace kpx;

namespace {

// Answers OK to the power-cycle instructions after doing what the bench
// does (or nothing), and No to "not ready, retry?".
class BenchOperator final : public Prompter {
public:
    PromptAnswer Ask(const Prompt& prompt) override {
        asked.push_back(prompt.id);
        if (prompt.id == PromptId::PowerCycle && atPowerCycle) atPowerCycle();
        return prompt.buttons == PromptButtons::YesNo ? PromptAnswer::No : PromptAnswer::Ok;
    }
    std::function<void()> atPowerCycle;
    std::vector<PromptId> asked;
};

enum class Bench { NothingCycled, PortCycleRefused, OperatorCycles };

struct ProofCase {
    const char* name;
    const char* model;
    bool rebootOnPowerCycleOnly;
    Bench bench;
    std::vector<uint8_t> destinations;  // what the job wrote, in order
    const char* jobError;               // "" for success
};

const ProofCase kCases[] = {
    {"the port cycle only re-enumerates, OK pressed without a power cycle",
     "KPX-630",
     true,
     Bench::NothingCycled,
     {isp::kDestUx},
     "*** Fatal error: after the power cycle UX still runs 2.2.0, not the 2.3.0 just written. Power the device off "
     "and on, then run the update again."},
    {"the port cycle is refused and nobody cycles the power",
     "KPX-630",
     false,
     Bench::PortCycleRefused,
     {isp::kDestUx},
     "*** Fatal error: the device did not restart after the power cycle. Power it off and on, then run the update "
     "again."},
    {"the operator really power-cycles it",
     "KPX-630",
     true,
     Bench::OperatorCycles,
     {isp::kDestUx, isp::kDestUf, isp::kDestFpga, isp::kDestFpga, isp::kDestFpga, isp::kDestFpga},
     ""},
    {"a series-7 main package not taken up",
     "KPX-710",
     true,
     Bench::NothingCycled,
     {isp::kDestHeader},
     "*** Fatal error: after the power cycle Main still runs 0.2.5/1.9.34, not the 0.2.6/1.9.36 just written. Power "
     "the device off and on, then run the update again."},
};

using PowerCycleProofTest = EngineSimTest;

TEST_F(PowerCycleProofTest, OnlyARestartSeenOnTheBusAndInTheVersionsLetsTheJobGoOn) {
    int serial = 0;
    for (const ProofCase& c : kCases) {
        SCOPED_TRACE(c.name);
        ResetSession();
        frontEnd.reporter.Clear();
        SimInstrumentConfig config = Instrument(c.model, "PROOF00" + std::to_string(++serial));
        config.rebootOnPowerCycleOnly = c.rebootOnPowerCycleOnly;
        config.faults.portCycleRefused = c.bench == Bench::PortCycleRefused;
        SimInstrument& kpx = Add(config);
        BenchOperator bench;
        if (c.bench == Bench::OperatorCycles) bench.atPowerCycle = [&kpx] { kpx.PowerCycle(); };
        ScopedPrompter useBench(bench);

        ASSERT_TRUE(LoadAndOpen(config));
        Plan();
        ChooseDefaultRoles();
        ASSERT_TRUE(RunJob());

        EXPECT_EQ(Session().jobError, c.jobError) << frontEnd.reporter.Log();
        std::vector<uint8_t> destinations;
        for (const SimOperationRecord& op : kpx.Operations()) destinations.push_back(op.destination);
        EXPECT_EQ(destinations, c.destinations);
        // A failed proof asks nothing more: no retry question, no second
        // power cycle.
        if (*c.jobError) {
            EXPECT_EQ(bench.asked, std::vector<PromptId>{PromptId::PowerCycle});
        }
    }
}

}  // namespace
