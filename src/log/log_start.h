#pragma once
// Starting the log from its configuration at program start.

#include "log/log_settings.h"

// The start-up algorithm over the values: starts the transmitter when they
// are complete and logs how it was connected.
void StartLogFromSettings(const LogSettings& settings);

// Reads the log configuration (log/log_configuration.h) and starts the transmitter when it is complete.
void StartLogFromRegistry();
