/*
 * Puts the operation page's view on the widgets and hands the operator's choice back to the page
 * logic. Activation loads the images and draws the result; Next then either saves the export file
 * or passes on the two check boxes. Which of the two happens depends on the session's exportMode,
 * which activation may have cleared.
 */
#include "pages/operation_page.h"

#include <QFileDialog>
#include <QHeaderView>

#include "pages/operation_page_logic.h"
#include "pages/qt_text.h"
#include "pages/widget_views.h"
#include "session/wizard_session.h"
#include "ui_operation_page.h"

namespace {

std::optional<std::string> AskSaveFile(QWidget* parent, const std::string& proposedName) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("Firmware File (*.rbf)"));
    // The proposed name has its dots turned into underscores, so it arrives without an extension;
    // the dialog supplies this one.
    dialog.setDefaultSuffix(QStringLiteral("rbf"));
    dialog.selectFile(QString::fromStdString(proposedName));
    // An accepted dialog with no file counts as a cancel, which keeps front() from running on an
    // empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

}  // namespace

CInfoPage::CInfoPage(WizardNavigator& sheet)
    : CPropertyPage(sheet, kOperationPage), ui_(std::make_unique<Ui::OperationPage>()) {
    ui_->setupUi(this);
    components_ = std::make_unique<QtTextPane>(ui_->edit1001_components);
    roles_ = std::make_unique<QtRoleTree>(ui_->tree1021_roles);
    // Header, three rows and a frame; the table never scrolls.
    QTreeWidget* table = ui_->list1019_packages;
    // Evaluated left to right, so the halving rounds once for all three rows. With a header of 24,
    // text height 17 and frame 1: 3 * 17 * 3 / 2 = 76, and 24 + 76 + 2 + 6 = 108.
    table->setFixedHeight(table->header()->sizeHint().height() + 3 * table->fontMetrics().height() * 3 / 2 +
                          2 * table->frameWidth() + 6);
    table->header()->setStretchLastSection(false);
    // Two left-aligned columns, each half the client width.
    KeepColumnWidths(table, [](int width) { return std::vector<int>{width / 2, width / 2}; });
    chooseFile_ = [this](const std::string& proposedName) { return AskSaveFile(this, proposedName); };
}

// Defined here because the header only declares the Ui class, and unique_ptr needs the complete
// type to delete it.
CInfoPage::~CInfoPage() = default;

bool CInfoPage::OnSetActive() {
    const OperationPageView view = ActivateOperationPage(*components_, *roles_);
    // A refusal leaves the buttons, table and labels as they were.
    if (!view.accepted) return false;
    Sheet().PostButtons(view.buttons);

    QTreeWidget* table = ui_->list1019_packages;
    // Activation can happen again, and without this the rows would pile up.
    table->clear();
    for (const FirmwarePackageRow& row : view.packages) {
        auto* item = new QTreeWidgetItem(table);
        item->setText(0, QString::fromUtf8(row.device));
        item->setText(1, ToDisplay(row.firmware));
    }

    ui_->label1016_instruction->setText(ToDisplay(view.instruction));
    // Set even when the boxes are hidden: OnWizardNext reads them regardless, so a hidden box
    // returns the session's own value.
    ui_->check1012_updateFirmware->setChecked(view.updateFirmwareChecked);
    ui_->check1013_changeConfiguration->setChecked(view.changeConfigurationChecked);
    ui_->check1012_updateFirmware->setVisible(view.showOperationBoxes);
    ui_->check1013_changeConfiguration->setVisible(view.showOperationBoxes);
    ui_->tree1021_roles->setVisible(view.showRoleTree);
    ui_->tree1021_roles->setEnabled(view.roleTreeEnabled);
    return true;
}

bool CInfoPage::OnWizardNext() {
    if (Session().exportMode) {
        // Export mode never leaves the first page; Cancel ends it.
        if (const std::optional<std::string> path = chooseFile_(ProposedExportFileName())) ExportMainPackage(*path);
        // Saved, failed or cancelled, the page stays. ExportMainPackage has already reported a
        // failure itself, so its result is not needed.
        return false;
    }
    return OperationPageNext(ui_->check1012_updateFirmware->isChecked(),
                             ui_->check1013_changeConfiguration->isChecked());
}
