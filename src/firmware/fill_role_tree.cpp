/*
 * Rebuilds the role tree from the main package's layout, filtered by what the model may carry, and
 * warns the operator when nothing is left to offer.
 */
#include "firmware/fill_role_tree.h"

#include "base/model_names.h"
#include "base/prompter.h"
#include "firmware/image_slot.h"
#include "firmware/package_layout.h"
#include "firmware/role_catalogue.h"

namespace {

PackageLayout LayoutOf(const ImageSlot* slot) {
    PackageLayout layout;
    // A fresh layout is returned, so whatever a failed read left behind is dropped and the fill
    // loop sees a count of 0.
    if (!slot || !ReadPackageLayout(slot->Bytes(), layout)) return PackageLayout{};
    return layout;
}

}  // namespace

void FreeRoleItems(RoleTree* tree) {
    if (!tree) return;
    for (int i = 0; i < tree->ItemCount(); ++i) tree->ReleaseItem(i);
}

void FillRoleTree(RoleTree& tree, const ImageSlot* mcSlot, const std::string& modelName, const std::string& modelText) {
    // Must precede Clear: the release walks the items still in the tree.
    FreeRoleItems(&tree);
    tree.Clear();

    const std::string& model = modelName;
    const PackageLayout layout = LayoutOf(mcSlot);
    int added = 0;
    for (uint32_t i = 0; i < layout.count; ++i) {
        const RoleCode role = RoleCodeOf(layout.idWords[i]);
        const RoleDescriptionResult description = RoleDescription(role, model);
        if (!description.allowed) continue;
        tree.AppendItem(description.text, IsDefaultChecked(role, model),
                        RoleItem{layout.sizes[i], layout.idWords[i], layout.offsets[i]});
        // Counts accepted roles only, so a package whose roles are all refused warns like an empty
        // one.
        ++added;
    }

    if (added == 0 && !IsSeries78Model(model)) {
        AskOperator({"Warning", "No functional components found for " + modelText, PromptIcon::Error, PromptButtons::Ok,
                     PromptId::NoComponents});
    }
}
