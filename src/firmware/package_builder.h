#pragma once
// The main package in the image table's MC row (the session's mcSlot), and
// new packages built from it with the roles checked in a role tree. mcSlot
// may be null: no package.

#include <cstdint>
#include <span>

#include "firmware/check_list.h"
#include "firmware/image_slot.h"
#include "firmware/role_tree.h"

// The component count field of the package in mcSlot; 0 without one.
int32_t ComponentCount(const ImageSlot* mcSlot);

// The size of the package built from the checked items of `tree`, or 0 when
// nothing is checked. With `out` of at least that size, also fills it: header
// (count, offsets, id words, records when the source has them, the source's
// version, header check), zeros up to 0x10000, then the components in tree
// order. Returns 0 as well when the source package in mcSlot is not intact,
// when more items are checked than a header holds, or when a checked item
// no longer matches a component of the source (a tree filled from another
// package): nothing is built from bytes the header does not vouch for.
uint32_t BuildPackage(const ImageSlot* mcSlot, const RoleTree& tree, std::span<uint8_t> out = {});

// Replaces the package in mcSlot by the one built from `tree` (kept when
// nothing is built) and sets the check mark of the MC row of `moduleList`:
// cleared when nothing was built, set when a package was built and the
// operator chose to change the configuration. moduleList and tree may be
// null.
void ApplyRoleSelection(ImageSlot* mcSlot, bool changeConfiguration, CheckList* moduleList, const RoleTree* tree);
