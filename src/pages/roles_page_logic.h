#pragma once
// The device roles page without its widgets: the roles installed on the
// device, the check marks and the skip rule, and the limits of the choice.

#include <string>
#include <vector>

#include "firmware/image_id_word.h"

class RoleTree;

inline constexpr char kNothingToDoMessage[] = "Nothing to do!";
inline constexpr char kMaxRolesFormat[] = "Maximum %d device roles can be selected";

// The roles the open device reports over the command pair, in its order;
// empty when it reports none or a read fails. At most the 12 id words a
// 64-byte reply has room for.
std::vector<RoleCode> ReadInstalledRoles();

// Sets the tree's check marks from the installed roles and says whether the
// operator has to decide (show the page): more than four roles keep the
// default marks and show; one to four are checked and show when a role
// could not be matched; none, or all matched, show only for a
// configuration change.
bool MarkInstalledRoles(RoleTree& tree, const std::vector<RoleCode>& installed, bool changeConfiguration);

struct RolesPageView {
    int buttons = 0;
    std::string deviceLine;
    // Where the marks came from when the instrument reports no roles and the
    // history journal knows those it had before an update left its main
    // package broken; empty otherwise.
    std::string rolesNote;
    bool accepted = true;
    int requestPage = -1;  // the page to go to instead, -1 for none
};

// Activation: reads the installed roles (or, when the instrument reports
// none, the roles it had before an update that broke its main package, from
// the history journal), fills `tree` from the main package and marks them;
// passes over to the review page when nothing is to decide. The roles are
// noted in the session's job account as the roles before the job.
RolesPageView ActivateRolesPage(RoleTree& tree);

int CheckedItemCount(const RoleTree& tree);

// Next: one to MaxRoles checked roles (any number on series 7 and 8);
// otherwise a box says why and the result is false.
bool RolesPageNext(const RoleTree& tree);
