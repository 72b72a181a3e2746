#pragma once
// The logic's views over Qt widgets: a text pane over a read-only text edit,
// the module list and the role tree over check-box tree widgets. Changes go
// through the GUI thread. The job thread reads the module list and releases
// the role items while the GUI thread shows another page, so both keep a
// plain copy of what the job reads and never touch a widget for it.

#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "base/text_pane.h"
#include "firmware/check_list.h"
#include "firmware/role_tree.h"

class QPlainTextEdit;
class QTreeWidget;

class QtTextPane final : public TextPane {
public:
    explicit QtTextPane(QPlainTextEdit* edit) : edit_(edit) {}

    void Clear() override;
    // Keeps the last line in view, also when the operator scrolled up.
    void AppendLog(std::string_view text) override;
    std::string Text() const override { return text_; }

private:
    QPlainTextEdit* edit_;
    std::string text_;  // as appended, "\r\n" and lone "\r" kept
};

class QtCheckList final : public CheckList {
public:
    // Follows the operator's check marks on `tree` from now on.
    explicit QtCheckList(QTreeWidget* tree);

    void Clear() override;
    int RowCount() const override;
    void AppendRow(const std::vector<std::string>& texts, bool checked, ImageSlot* slot) override;
    std::string RowText(int row, int column) const override;
    bool IsChecked(int row) const override;
    void SetChecked(int row, bool checked) override;
    ImageSlot* RowSlot(int row) const override;

private:
    struct Row {
        std::vector<std::string> texts;
        bool checked;
        ImageSlot* slot;
    };
    QTreeWidget* tree_;
    std::vector<Row> rows_;
};

class QtRoleTree final : public RoleTree {
public:
    // Follows the operator's check marks on `tree` from now on.
    explicit QtRoleTree(QTreeWidget* tree);

    void Clear() override;
    int ItemCount() const override;
    void AppendItem(const std::string& text, bool checked, const RoleItem& item) override;
    std::string ItemText(int index) const override;
    bool IsChecked(int index) const override;
    void SetChecked(int index, bool checked) override;
    const RoleItem* Item(int index) const override;
    void ReleaseItem(int index) override;

private:
    struct Entry {
        std::string text;
        bool checked;
        RoleItem item;
        bool released;
    };
    QTreeWidget* tree_;
    std::vector<Entry> entries_;
};

// Keeps the columns of a report-style tree at the widths `widths` computes
// from the client width, now and whenever the client area changes size.
void KeepColumnWidths(QTreeWidget* tree, std::function<std::vector<int>(int clientWidth)> widths);
