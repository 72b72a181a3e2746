#include <cstdlib>

#include "support/test_platform.h"

void SetVariable(const std::string& name, const std::string& value) { _putenv_s(name.c_str(), value.c_str()); }

// An empty value removes the variable in the C runtime's environment.
void UnsetVariable(const std::string& name) { _putenv_s(name.c_str(), ""); }

bool MakeFifo(const std::string&) { return false; }
