#pragma once
// Where the log configuration is read from: on Windows the registry key
// HKEY_LOCAL_MACHINE "SOFTWARE\Korvani\MERO-1\Log" in its 32-bit view
// (log_configuration_windows.cpp), elsewhere the TOML file of LogSettingsPath
// under the same value names (log_configuration_posix.cpp). The value rules
// are the same: a value that is missing or of another type is absent.

#include <string>

#include "log/log_settings.h"

// False when there is no configuration to read (no key, no file, or a file
// that cannot be read or parsed).
bool ReadLogConfiguration(LogSettings& settings);

// Where ReadLogConfiguration looks, for the operator: the file's path, or
// the registry key's name.
std::string LogConfigurationSource();

// When there is no configuration where ReadLogConfiguration looks but there
// is one in a place an administrator easily mistakes for it (Windows: the
// key in the registry's 64-bit view, where a 64-bit regedit or "reg add"
// writes by default), what to do about it; empty otherwise.
std::string LogConfigurationMisplaced();
