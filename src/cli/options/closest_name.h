#pragma once
// "Did you mean": the known name nearest to a mistyped one.

#include <string>
#include <vector>

// The name that a few typing slips (at most a third of the typed length,
// at least one: a letter left out, added, changed or two swapped) turn into
// `typed`, or that `typed` begins; empty when none is that close.
std::string ClosestName(const std::string& typed, const std::vector<std::string>& names);
