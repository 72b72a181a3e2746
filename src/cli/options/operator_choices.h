#pragma once
// The choices an operator makes on the modules and roles pages, taken from
// --modules and --roles instead.

#include <string>
#include <vector>

#include "firmware/image_id_word.h"

class CheckList;
class RoleTree;

// "--modules none": no firmware module, only the device configuration.
constexpr char kNoModules[] = "none";

// Checks exactly the named modules of the plan ("MC" also names the "Main"
// row of series 7 and 8; case does not matter). False with the reason when
// a name is not a row of this plan.
bool ApplyModuleChoice(const std::vector<std::string>& names, CheckList& list, std::string& error);

// "4,11,5,8" as role codes; false with the reason for anything else.
bool ParseRoleCodes(const std::string& text, std::vector<RoleCode>& codes, std::string& error);

// Checks exactly the items of those roles. False with the reason when a
// role is not offered in the tree (the model may not carry it, or the
// package lacks it).
bool ApplyRoleChoice(const std::vector<RoleCode>& codes, RoleTree& tree, std::string& error);
