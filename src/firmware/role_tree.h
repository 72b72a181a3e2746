#pragma once
// The check-box tree of device roles that the roles page (and, in export
// mode, the operation page) shows: top-level items with a text, a check mark
// and the RoleItem that says where the role's component lies in the package
// the tree was filled from. The Qt binding implements it over a tree widget;
// tests and the command-line tool use PlainRoleTree.

#include <cstdint>
#include <string>

#include "firmware/image_id_word.h"

struct RoleItem {
    uint32_t size;  // component bytes
    ImageIdWord idWord;
    uint32_t offset;  // in the source package
};

class RoleTree {
public:
    virtual ~RoleTree() = default;

    // Deletes every item; check boxes show again after a refill.
    virtual void Clear() = 0;
    virtual int ItemCount() const = 0;
    // Appends a top-level item that owns a copy of `item`.
    virtual void AppendItem(const std::string& text, bool checked, const RoleItem& item) = 0;
    virtual std::string ItemText(int index) const = 0;
    virtual bool IsChecked(int index) const = 0;
    virtual void SetChecked(int index, bool checked) = 0;
    // The item's RoleItem; null once released.
    virtual const RoleItem* Item(int index) const = 0;
    virtual void ReleaseItem(int index) = 0;
};
