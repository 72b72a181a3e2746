#pragma once
// What doctor says about the log configuration's values once the file (or
// the registry key) has been read: the log itself takes a value it cannot use
// as absent and goes on; the operator is told which value and why.

#include <string>

#include "cli/bench/doctor_checks.h"
#include "log/log_settings.h"

// The "log-config" check for settings read from `source`: not ok when a
// value is there but of another type, too long or out of range, or when the
// port lies outside 1..65535 (the log would send to its low 16 bits).
DoctorCheck ReportLogSettings(const std::string& source, const LogSettings& settings);
