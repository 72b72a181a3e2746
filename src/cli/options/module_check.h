#pragma once
// Whether an update left the modules it was meant to bring up to date
// readable and current. The modules page leaves a module it could not read
// unchecked, and the installed report lists an old version without calling
// it a failure; a script reading only the outcome must not take either for
// SUCCESS.

#include <string>
#include <vector>

struct JobOutcome;

// One line per module of the account marked in `required` (by plan row)
// that the end reading could not read or found older than its new image,
// naming the module as the plan does; empty when all are current. Nothing
// is read here: the account holds the one end reading.
std::vector<std::string> ModulesLeftBehind(const JobOutcome& outcome, const std::vector<bool>& required);
