#pragma once
// Whether an update left the modules it was meant to bring up to date
// readable and current. The modules page leaves a module it could not read
// unchecked, and the installed report lists an old version without calling
// it a failure; a script reading only the outcome must not take either for
// SUCCESS.

#include <string>
#include <vector>

class CheckList;

// Reads every row of the plan marked in `required` again (the device is
// open) and returns one line per module that cannot be read or reads older
// than its new image, naming the module as the plan does; empty when all
// are current.
std::vector<std::string> ModulesLeftBehind(const CheckList& plan, const std::vector<bool>& required);
