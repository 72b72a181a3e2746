/*
 * Decides from the settings whether the log starts, and logs the connection once it runs.
 * StartLogFromRegistry reads the configuration and passes it to StartLogFromSettings, which needs
 * a level other than off and a remote address; port and local interface may be absent.
 */
#include "log/log_start.h"

#include "log/log.h"
#include "log/log_configuration.h"
#include "log/log_transmitter.h"

void StartLogFromSettings(const LogSettings& settings) {
    // Only -1 means off here; kLogLevelPaced (-2) still starts the transmitter.
    if (!settings.logLevel || *settings.logLevel == kLogLevelOff) return;
    if (!settings.remoteAddress) return;
    const int32_t level = *settings.logLevel;
    const char* address = settings.remoteAddress->c_str();
    const uint32_t port = settings.remotePort.value_or(kDefaultLogPort);
    if (settings.localInterface) {
        const char* interface = settings.localInterface->c_str();
        StartLogTransmitter(interface, address, port, level);
        // The start's outcome is checked here, so a failed start logs no connection.
        if (LogTransmitterRunning())
            LogMessage(kLogTrace, "Auto connected (Registry setup To: %s:%d, via %s, level %d", address,
                       static_cast<int>(port), interface, level);
    } else {
        StartLogTransmitter("", address, port, level);
        if (LogTransmitterRunning())
            LogMessage(kLogTrace, "Auto connected (Registry setup To: %s:%d, level %d", address, static_cast<int>(port),
                       level);
    }
}

void StartLogFromRegistry() {
    // Whatever goes wrong here leaves the log off; it never ends the program.
    try {
        LogSettings settings;
        if (!ReadLogConfiguration(settings)) return;
        StartLogFromSettings(settings);
    } catch (...) {}
}
