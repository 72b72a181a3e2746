/*
 * Sets environment variables over any earlier value and makes FIFOs with owner-only permissions.
 */
#include <sys/stat.h>

#include <cstdlib>

#include "support/test_platform.h"

void SetVariable(const std::string& name, const std::string& value) { setenv(name.c_str(), value.c_str(), 1); }

bool MakeFifo(const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }
