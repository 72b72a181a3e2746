/*
 * Keeps role items in memory as a flat list in the order they were appended. An index outside the
 * list throws std::out_of_range.
 */
#pragma once
// A RoleTree over a vector, for tests and the command-line tool.

#include <optional>
#include <string>
#include <vector>

#include "firmware/role_tree.h"

class PlainRoleTree final : public RoleTree {
public:
    struct Entry {
        std::string text;
        bool checked;
        // Empty once ReleaseItem has run; the entry itself stays, so later indexes do not shift.
        std::optional<RoleItem> item;
    };

    void Clear() override { entries_.clear(); }
    int ItemCount() const override { return static_cast<int>(entries_.size()); }
    void AppendItem(const std::string& text, bool checked, const RoleItem& item) override {
        entries_.push_back({text, checked, item});
    }
    std::string ItemText(int index) const override { return entries_.at(index).text; }
    bool IsChecked(int index) const override { return entries_.at(index).checked; }
    void SetChecked(int index, bool checked) override { entries_.at(index).checked = checked; }
    // Points into the vector, so the result must not be kept across AppendItem, Clear or
    // ReleaseItem of that entry.
    const RoleItem* Item(int index) const override {
        const std::optional<RoleItem>& item = entries_.at(index).item;
        return item ? &*item : nullptr;
    }
    void ReleaseItem(int index) override { entries_.at(index).item.reset(); }

    const std::vector<Entry>& Entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
};
