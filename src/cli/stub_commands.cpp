/*
 * These command entry points ignore their options, print a not-available line on stderr and return
 * kExitFailure; RunUpdate and RunUpdateAll report the same name.
 */
#include <cstdio>

#include "cli/commands.h"
#include "cli/exit_status.h"

namespace {
int NotYet(const char* name) {
    std::fprintf(stderr, "kpxupdate: %s is not available yet\n", name);
    return kExitFailure;
}
}  // namespace

int RunList(const CliOptions&) { return NotYet("list"); }
int RunPlan(const CliOptions&) { return NotYet("plan"); }
int RunUpdate(const CliOptions&) { return NotYet("update"); }
int RunUpdateAll(const CliOptions&) { return NotYet("update"); }
int RunExport(const CliOptions&) { return NotYet("export"); }
