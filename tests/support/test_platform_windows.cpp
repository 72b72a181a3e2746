/*
 * Sets environment variables through the C runtime, where an empty value removes the variable.
 */
#include <cstdlib>

#include "support/test_platform.h"

void SetVariable(const std::string& name, const std::string& value) { _putenv_s(name.c_str(), value.c_str()); }

bool MakeFifo(const std::string&) { return false; }
