// kpxsim-power: cycles the power of a simulated instrument from outside the
// process that simulates it, as a bench's switchable hub or relay does for a
// real one. Made for kpxupdate's --power-cycle-command: it reads the
// instrument's serial from KPX_SERIAL and the simulator's state folder from
// KPX_SIM_STATE, both of which kpxupdate passes on.
//
//   kpxsim-power [--state DIR] [SERIAL]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/sim_power_request.h"

namespace {

constexpr char kUsage[] =
    "usage: kpxsim-power [--state DIR] [SERIAL]\n"
    "Cycles the power of the simulated instrument SERIAL (default: $KPX_SERIAL) whose state\n"
    "folder is DIR (default: $KPX_SIM_STATE).\n";

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder = Environment("KPX_SIM_STATE");
    std::string serial = Environment("KPX_SERIAL");
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--state") == 0 && i + 1 < argc) {
            folder = argv[++i];
        } else if (argv[i][0] != '-') {
            serial = argv[i];
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (folder.empty() || serial.empty()) {
        std::fprintf(stderr, "kpxsim-power: %s\n%s",
                     folder.empty() ? "no state folder (KPX_SIM_STATE or --state)" : "no serial (KPX_SERIAL or SERIAL)",
                     kUsage);
        return 2;
    }
    std::string error;
    if (!RequestSimPowerCycle(folder, serial, error)) {
        std::fprintf(stderr, "kpxsim-power: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
