/*
 * Turns log settings that have already been read into doctor's verdict. Every problem is gathered
 * into one text before the verdict, so the operator sees them all at once. Only settings without a
 * problem get a description of where the log goes.
 */
#include "cli/bench/log_settings_report.h"

#include "base/format.h"

namespace {

const char* FaultText(LogValueFault fault) {
    switch (fault) {
        case LogValueFault::OtherType: return "is of another type";
        case LogValueFault::TooLong: return "is too long";
        case LogValueFault::OutOfRange: return "is out of range";
    }
    // Reached only by a value that is none of the enumerators above.
    return "cannot be used";
}

constexpr uint32_t kHighestPort = 65535;

}  // namespace

DoctorCheck ReportLogSettings(const std::string& source, const LogSettings& settings) {
    DoctorCheck check{"log-config", true, ""};
    std::string problems;
    for (const UnreadLogValue& value : settings.unread)
        problems += Format("%s%s %s", problems.empty() ? "" : "; ", value.name.c_str(), FaultText(value.fault));
    // A port that is not set is no problem. A port of 70000 is refused here, as its low 16 bits
    // would be 4464.
    if (settings.remotePort && (*settings.remotePort == 0 || *settings.remotePort > kHighestPort))
        problems += Format("%sRemotePort %u is not a usable port (1..65535)", problems.empty() ? "" : "; ",
                           static_cast<unsigned>(*settings.remotePort));
    if (!problems.empty()) {
        check.ok = false;
        check.text = source + ": " + problems;
        return check;
    }
    // Both values are needed for a log; a missing port alone falls back to the default.
    if (settings.logLevel && settings.remoteAddress) {
        check.text = Format("%s: log level %d to %s:%u", source.c_str(), static_cast<int>(*settings.logLevel),
                            settings.remoteAddress->c_str(),
                            static_cast<unsigned>(settings.remotePort.value_or(kDefaultLogPort)));
    } else {
        check.text = source + ": LogLevel or RemoteAddress not set, the diagnostic log is off";
    }
    return check;
}
