#pragma once
// A new folder of the caller's own in the system's temporary folder.

#include <string>

// A folder named prefix followed by a unique ending, made so that only this
// account may use it; empty when none could be made.
std::string MakeTemporaryFolder(const std::string& prefix);
