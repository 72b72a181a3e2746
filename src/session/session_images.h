#pragma once
// The image and role operations of the pages on the process-wide session:
// each passes the session's fields to the firmware function of the same name
// and records what that function found (mcSlot, rolesTree).

#include <cstdint>
#include <span>
#include <string>

class CheckList;
class RoleTree;
class TextPane;

// LoadImages with the session's model text; sets mcSlot once the walk
// reaches the MC row.
bool LoadImages(TextPane& pane, const std::string& packagePath);

// FillRoleTree for the session's model and mcSlot; records the tree as the
// session's rolesTree.
void FillRoleTree(RoleTree& tree);

// Releases the RoleItems of the session's rolesTree.
void FreeRoleItems();

int32_t ComponentCount();
uint32_t BuildPackage(const RoleTree& tree, std::span<uint8_t> out = {});
void ApplyRoleSelection(CheckList* moduleList, const RoleTree* tree);
