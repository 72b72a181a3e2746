/*
 * Connects the logic's text pane, check list and role tree to Qt widgets, and keeps tree columns
 * at computed widths. Appending or setting a check mark updates a plain copy and the widget
 * together, while an operator's click comes back through itemChanged and is written to the copy.
 * Reads are answered from the copy alone. The link between the two is position: entry n of the
 * copy belongs to top-level item n, so both must be filled and cleared together.
 */
#include "pages/qt/widget_views.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTreeWidget>

#include "pages/qt/qt_text.h"

namespace {

Qt::CheckState CheckStateOf(bool checked) { return checked ? Qt::Checked : Qt::Unchecked; }

QTreeWidgetItem* NewCheckableItem(QTreeWidget* tree, bool checked) {
    auto* item = new QTreeWidgetItem(tree);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, CheckStateOf(checked));
    return item;
}

// Calls mirror(index, checked) whenever a top-level check box changes.
template <typename Mirror>
void FollowCheckMarks(QTreeWidget* tree, Mirror mirror) {
    // The connection lasts as long as the tree, so whatever the mirror captures must stay valid
    // while the tree can still signal. It fires for changes made by code as well as by the
    // operator.
    QObject::connect(tree, &QTreeWidget::itemChanged, tree, [tree, mirror](QTreeWidgetItem* item, int column) {
        const int index = tree->indexOfTopLevelItem(item);
        // itemChanged also reports text changes and other columns; only column 0 carries the check
        // box. A child item has top-level index -1 and is skipped.
        if (column == 0 && index >= 0) mirror(static_cast<size_t>(index), item->checkState(0) == Qt::Checked);
    });
}

}  // namespace

void QtTextPane::Clear() {
    text_.clear();
    edit_->clear();
}

void QtTextPane::AppendLog(std::string_view text) {
    text_.append(text);
    // Text as it comes: the edit's own append would start a paragraph per
    // call, and the logic's texts carry their own line breaks.
    QTextCursor cursor(edit_->document());
    // A separate cursor on the document inserts at the end wherever the operator's own cursor
    // stands, and does not replace a selection.
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(ToDisplay(std::string(text)));
    edit_->verticalScrollBar()->setValue(edit_->verticalScrollBar()->maximum());
}

QtCheckList::QtCheckList(QTreeWidget* tree) : tree_(tree) {
    FollowCheckMarks(tree, [this](size_t row, bool checked) {
        // The bound check covers signals for an item that has no entry in the copy.
        if (row < rows_.size()) rows_[row].checked = checked;
    });
}

void QtCheckList::Clear() {
    rows_.clear();
    tree_->clear();
}

int QtCheckList::RowCount() const { return static_cast<int>(rows_.size()); }

void QtCheckList::AppendRow(const std::vector<std::string>& texts, bool checked, ImageSlot* slot) {
    // The copy goes in first, so the signals raised while the item is being built already find
    // their row.
    rows_.push_back({texts, checked, slot});
    QTreeWidgetItem* item = NewCheckableItem(tree_, checked);
    for (size_t column = 0; column < texts.size(); ++column)
        item->setText(static_cast<int>(column), ToDisplay(texts[column]));
}

std::string QtCheckList::RowText(int row, int column) const {
    const std::vector<std::string>& texts = rows_.at(static_cast<size_t>(row)).texts;
    // A column outside the row's texts gives an empty string, but a bad row throws from at().
    return column >= 0 && static_cast<size_t>(column) < texts.size() ? texts[static_cast<size_t>(column)]
                                                                     : std::string();
}

bool QtCheckList::IsChecked(int row) const { return rows_.at(static_cast<size_t>(row)).checked; }

void QtCheckList::SetChecked(int row, bool checked) {
    // at() throws for a bad row, including a negative one, which becomes a huge size_t, before
    // topLevelItem could return null. The signal from setCheckState then writes the same value
    // again.
    rows_.at(static_cast<size_t>(row)).checked = checked;
    tree_->topLevelItem(row)->setCheckState(0, CheckStateOf(checked));
}

ImageSlot* QtCheckList::RowSlot(int row) const { return rows_.at(static_cast<size_t>(row)).slot; }

QtRoleTree::QtRoleTree(QTreeWidget* tree) : tree_(tree) {
    FollowCheckMarks(tree, [this](size_t index, bool checked) {
        if (index < entries_.size()) entries_[index].checked = checked;
    });
}

void QtRoleTree::Clear() {
    entries_.clear();
    tree_->clear();
}

int QtRoleTree::ItemCount() const { return static_cast<int>(entries_.size()); }

void QtRoleTree::AppendItem(const std::string& text, bool checked, const RoleItem& item) {
    // A new entry starts unreleased and holds its own copy of the item.
    entries_.push_back({text, checked, item, false});
    NewCheckableItem(tree_, checked)->setText(0, ToDisplay(text));
}

std::string QtRoleTree::ItemText(int index) const { return entries_.at(static_cast<size_t>(index)).text; }

bool QtRoleTree::IsChecked(int index) const { return entries_.at(static_cast<size_t>(index)).checked; }

void QtRoleTree::SetChecked(int index, bool checked) {
    entries_.at(static_cast<size_t>(index)).checked = checked;
    tree_->topLevelItem(index)->setCheckState(0, CheckStateOf(checked));
}

const RoleItem* QtRoleTree::Item(int index) const {
    const Entry& entry = entries_.at(static_cast<size_t>(index));
    // The pointer leads into entries_, so it holds only until the next AppendItem or Clear.
    return entry.released ? nullptr : &entry.item;
}

// Only marks the entry: removing it would shift later indexes away from their tree items. Text and
// check mark stay readable.
void QtRoleTree::ReleaseItem(int index) { entries_.at(static_cast<size_t>(index)).released = true; }

namespace {

// Watches the client area (the viewport): the tree's own size changes
// before its scroll bars and header settle.
class ColumnWidthKeeper final : public QObject {
public:
    ColumnWidthKeeper(QTreeWidget* tree, std::function<std::vector<int>(int)> widths)
        : QObject(tree), tree_(tree), widths_(std::move(widths)) {
        tree->viewport()->installEventFilter(this);
        // Sets the widths once now, since the filter acts only on later resizes.
        Apply();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == tree_->viewport() && event->type() == QEvent::Resize) Apply();
        // Returning false lets the viewport handle the event as usual; true would swallow it.
        return false;
    }

private:
    void Apply() {
        const std::vector<int> widths = widths_(tree_->viewport()->width());
        for (size_t column = 0; column < widths.size(); ++column)
            tree_->setColumnWidth(static_cast<int>(column), widths[column]);
    }

    QTreeWidget* tree_;
    std::function<std::vector<int>(int)> widths_;
};

}  // namespace

void KeepColumnWidths(QTreeWidget* tree, std::function<std::vector<int>(int clientWidth)> widths) {
    // No pointer is kept: the tree is the keeper's QObject parent and deletes it.
    new ColumnWidthKeeper(tree, std::move(widths));
}
