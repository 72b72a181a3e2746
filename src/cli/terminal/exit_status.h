#pragma once
// The exit statuses of kpxupdate, which scripts and production lines test.

constexpr int kExitSuccess = 0;
// The command ran and failed: an update ended in FAILURE, a file could not be
// written, the doctor found an obstacle.
constexpr int kExitFailure = 1;
// The command line was wrong, or it did not say which of several instruments
// to use.
constexpr int kExitUsage = 2;
// update --all or several --device: nothing failed, but not every
// instrument was updated: one was passed over (held by another program, not
// usable), a named one is absent, or fewer were found than --expect asked
// for.
constexpr int kExitIncomplete = 3;
