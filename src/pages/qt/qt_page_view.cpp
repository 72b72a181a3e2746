/*
 * Carries out page logic's requests on Qt widgets, looked up by control number. The form's widgets
 * must be bound first; after that a setter finds its widget, casts it to the kind it needs and
 * does nothing if the number is unbound or the kind differs. Panes, check lists and role trees go
 * through adapter objects created at binding time. Work from other threads enters through
 * RunOnViewThread, which waits, or PostToViewThread, which does not.
 */
#include "pages/qt/qt_page_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTreeWidget>

#include "pages/qt/gui_thread.h"
#include "pages/qt/qt_text.h"
#include "pages/qt/widget_views.h"

namespace {

std::optional<std::string> AskSaveFileInDialog(QWidget* parent, const std::string& proposedName) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("Firmware File (*.rbf)"));
    // Added when the operator types a name without a suffix, so "image" comes back as "image.rbf".
    dialog.setDefaultSuffix(QStringLiteral("rbf"));
    dialog.selectFile(QString::fromStdString(proposedName));
    // A cancelled dialog gives nullopt, which keeps it distinct from any chosen path.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

}  // namespace

QtPageView::QtPageView(QWidget* page) : page_(page) {
    // The default chooser; SetSaveFileChooser replaces it. It captures this, so it is usable only
    // while the view lives.
    chooseFile_ = [this](const std::string& proposedName) { return AskSaveFileInDialog(page_, proposedName); };
}

QtPageView::~QtPageView() = default;

void QtPageView::Bind(int control, QWidget* widget) { widgets_[control] = widget; }

void QtPageView::BindPane(int control, QPlainTextEdit* edit) {
    // The widget goes into both maps, so SetVisible and SetEnabled work on a pane as on any other
    // control. BindChecks and BindRoles do the same.
    widgets_[control] = edit;
    panes_[control] = std::make_unique<QtTextPane>(edit);
}

void QtPageView::BindChecks(int control, QTreeWidget* tree) {
    widgets_[control] = tree;
    checks_[control] = std::make_unique<QtCheckList>(tree);
}

void QtPageView::BindRoles(int control, QTreeWidget* tree) {
    widgets_[control] = tree;
    roles_[control] = std::make_unique<QtRoleTree>(tree);
}

// Returns null for an unbound number; qobject_cast passes that null on, so callers need only one
// test for a missing or unsuitable widget.
QWidget* QtPageView::Widget(int control) const {
    const auto found = widgets_.find(control);
    return found == widgets_.end() ? nullptr : found->second;
}

void QtPageView::SetText(int control, const std::string& text) {
    QWidget* widget = Widget(control);
    // Every page text is plain: a label left to guess would render a device
    // name such as "<h1>...</h1>" as markup, headings over the real lines.
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setTextFormat(Qt::PlainText);
        label->setText(ToDisplay(text));
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) button->setText(ToDisplay(text));
}

void QtPageView::SetChecked(int control, bool checked) {
    if (auto* button = qobject_cast<QAbstractButton*>(Widget(control))) button->setChecked(checked);
}

bool QtPageView::IsChecked(int control) const {
    auto* button = qobject_cast<QAbstractButton*>(Widget(control));
    // An unbound control, or one that is not a button, reads as unchecked.
    return button && button->isChecked();
}

void QtPageView::SetVisible(int control, bool visible) {
    if (QWidget* widget = Widget(control)) widget->setVisible(visible);
}

void QtPageView::SetEnabled(int control, bool enabled) {
    if (QWidget* widget = Widget(control)) widget->setEnabled(enabled);
}

void QtPageView::SetItems(int control, const std::vector<std::string>& items) {
    auto* list = qobject_cast<QListWidget*>(Widget(control));
    if (!list) return;
    list->clear();
    for (const std::string& item : items) list->addItem(ToDisplay(item));
}

void QtPageView::SelectItem(int control, int index) {
    if (auto* list = qobject_cast<QListWidget*>(Widget(control))) list->setCurrentRow(index);
}

int QtPageView::SelectedItem(int control) const {
    auto* list = qobject_cast<QListWidget*>(Widget(control));
    if (!list) return -1;
    const int row = list->currentRow();
    // Qt keeps the current row apart from the selection, so a row can be current without being
    // selected. Only a row that is both counts as chosen; otherwise the result is -1.
    return row >= 0 && list->item(row)->isSelected() ? row : -1;
}

void QtPageView::SetRows(int control, const std::vector<std::vector<std::string>>& rows) {
    auto* table = qobject_cast<QTreeWidget*>(Widget(control));
    if (!table) return;
    table->clear();
    for (const std::vector<std::string>& row : rows) {
        // Constructing the item with the table as parent appends it as a top-level row and hands
        // over ownership; the next clear() deletes it.
        auto* item = new QTreeWidgetItem(table);
        for (size_t column = 0; column < row.size(); ++column)
            item->setText(static_cast<int>(column), ToDisplay(row[column]));
    }
}

// Unlike the setters, this needs an earlier BindPane for the number: at() throws std::out_of_range
// otherwise. Checks and Roles depend on their own bind calls in the same way.
TextPane& QtPageView::Pane(int control) { return *panes_.at(control); }

CheckList& QtPageView::Checks(int control) { return *checks_.at(control); }

RoleTree& QtPageView::Roles(int control) { return *roles_.at(control); }

void QtPageView::SetProgressRange(int control, int lower, int upper) {
    if (auto* bar = qobject_cast<QProgressBar*>(Widget(control))) bar->setRange(lower, upper);
}

void QtPageView::SetProgressPosition(int control, int position) {
    // QProgressBar ignores a value outside its range, so the range has to be set before the
    // position.
    if (auto* bar = qobject_cast<QProgressBar*>(Widget(control))) bar->setValue(position);
}

void QtPageView::Beep() { QApplication::beep(); }

std::optional<std::string> QtPageView::AskSaveFile(const std::string& proposedName) {
    return chooseFile_(proposedName);
}

void QtPageView::RunOnViewThread(const std::function<void()>& work) { RunOnObjectThread(page_, handover_, work); }

void QtPageView::PostToViewThread(std::function<void()> work) {
    // Queued even when called on the page's own thread, so the work runs after the caller has
    // returned to the event loop. Qt drops it if the page is destroyed first.
    QMetaObject::invokeMethod(page_, std::move(work), Qt::QueuedConnection);
}
