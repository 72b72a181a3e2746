#pragma once
// What an operator types is matched without regard to letter case: serials
// ("a1b2c3d4") and module names ("ux").

#include <string>

// The text with its letters in upper case (the C locale's letters).
std::string UpperCase(std::string text);
