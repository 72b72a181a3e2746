/*
 * Forwards page calls to the firmware functions with fields of the process-wide session.
 * LoadImages comes first, because the others work from the mcSlot it finds, which is null in a new
 * session.
 */
#include "session/session_images.h"

#include "firmware/fill_role_tree.h"
#include "firmware/load_images.h"
#include "firmware/package_builder.h"
#include "session/wizard_session.h"

bool LoadImages(TextPane& pane, const std::string& packagePath) {
    WizardSession& session = Session();
    return LoadImages(pane, packagePath, DeviceModelText(session), session.images, session.mcSlot);
}

void FillRoleTree(RoleTree& tree) {
    WizardSession& session = Session();
    // FreeRoleItems takes no tree and relies on this pointer, so the tree must still exist when it
    // is called.
    session.rolesTree = &tree;
    FillRoleTree(tree, session.mcSlot, session.modelName, DeviceModelText(session));
}

void FreeRoleItems() { FreeRoleItems(Session().rolesTree); }

int32_t ComponentCount() { return ComponentCount(Session().mcSlot); }

uint32_t BuildPackage(const RoleTree& tree, std::span<uint8_t> out) {
    return BuildPackage(Session().mcSlot, tree, out);
}

void ApplyRoleSelection(CheckList* moduleList, const RoleTree* tree) {
    WizardSession& session = Session();
    ApplyRoleSelection(session.mcSlot, session.changeConfiguration, moduleList, tree);
}
