#pragma once
// The modules and roles pages as kpxupdate shows them: `plan` prints both,
// `update` the modules before its job, so an unreadable module is in front
// of the operator as it is in the wizard.

#include <string>

class PlainCheckList;
class PlainRoleTree;

// The modules page's device line ("Selected device: ", the label, and
// " - cannot be updated!" where the page adds it), then the module table.
void PrintModulePlan(const std::string& deviceLine, const PlainCheckList& modules);
// One "module" JSON line per row.
void EmitModulePlan(const PlainCheckList& modules);

// The roles that would be installed; nothing when none is offered.
void PrintRolePlan(const PlainRoleTree& roles);
// One "role" JSON line per offered role.
void EmitRolePlan(const PlainRoleTree& roles);
