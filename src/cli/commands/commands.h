#pragma once
// One function per command of kpxupdate; each returns the exit status.

#include "cli/options/cli_options.h"

int RunList(const CliOptions& options);
int RunImages(const CliOptions& options);
int RunRoles(const CliOptions& options);
int RunPlan(const CliOptions& options);
int RunPlanAll(const CliOptions& options);
int RunUpdate(const CliOptions& options);
int RunUpdateAll(const CliOptions& options);
int RunExport(const CliOptions& options);
int RunDoctor(const CliOptions& options);
int RunHistory(const CliOptions& options);
