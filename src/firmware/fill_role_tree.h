#pragma once
// Listing the roles of the main package that a model may carry.

#include <string>

#include "firmware/image_slot.h"
#include "firmware/role_tree.h"

// Refills `tree` with one item per component of the package in mcSlot whose
// role the model (modelName, the session's) may carry, in package order,
// checked by the default rule. An empty result on a model outside series 7
// and 8 brings the "No functional components found for " warning, naming
// modelText (DeviceModelText). A package whose header does not describe
// components inside it offers none.
void FillRoleTree(RoleTree& tree, const ImageSlot* mcSlot, const std::string& modelName, const std::string& modelText);

// Releases the RoleItem of every item of the tree; null: nothing to release.
void FreeRoleItems(RoleTree* tree);
