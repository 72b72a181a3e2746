#pragma once
// Listing the roles of the main package that the session's model may carry.

#include "firmware/role_tree.h"

// Refills `tree` with one item per component of the package in mcSlot whose
// role the model (the session's modelName) may carry, in package order,
// checked by the default rule; records the tree as the session's rolesTree.
// An empty result on a model outside series 7 and 8 brings the "No
// functional components found for " warning. A package whose header does not
// describe components inside it offers none.
void FillRoleTree(RoleTree& tree);

// Releases the RoleItem of every item of the session's rolesTree.
void FreeRoleItems();
