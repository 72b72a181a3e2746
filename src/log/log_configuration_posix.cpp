/*
 * Reads the configuration from the settings file; no misplaced one is ever reported here.
 */
#include "log/log_configuration.h"

bool ReadLogConfiguration(LogSettings& settings) { return ReadLogSettingsFile(LogSettingsPath(), settings); }

std::string LogConfigurationSource() { return LogSettingsPath(); }

std::string LogConfigurationMisplaced() { return {}; }
