#include <cstdio>

#include "cli/commands.h"
#include "cli/exit_status.h"

// update --all runs one child process per instrument over pipes; the
// Windows build has no such children yet, so it says so instead of
// updating fewer instruments than asked.
int RunUpdateAll(const CliOptions&) {
    std::fputs(
        "kpxupdate: updating several instruments at once is not available in this Windows build; update "
        "them one at a time (update --device LABEL)\n",
        stderr);
    return kExitFailure;
}
