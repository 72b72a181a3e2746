#include "pages/qt/operation_page.h"

#include <QHeaderView>

#include "pages/qt/widget_views.h"
#include "ui_operation_page.h"

CInfoPage::CInfoPage(WizardNavigator& sheet)
    : CPropertyPage(kOperationPage), ui_(std::make_unique<Ui::OperationPage>()), flow_(sheet, view_) {
    ui_->setupUi(this);
    view_.BindPane(kComponentsPane, ui_->edit1001_components);
    view_.BindRoles(kExportRoleTree, ui_->tree1021_roles);
    view_.Bind(kPackageTable, ui_->list1019_packages);
    view_.Bind(kInstructionLine, ui_->label1016_instruction);
    view_.Bind(kUpdateFirmwareCheck, ui_->check1012_updateFirmware);
    view_.Bind(kChangeConfigurationCheck, ui_->check1013_changeConfiguration);
    // Header, three rows and a frame, always whole; on a short screen (a
    // small display at 150 %) the components and the export roles give up
    // room first, and scroll.
    QTreeWidget* table = ui_->list1019_packages;
    const int row = table->fontMetrics().height() * 3 / 2;
    const int frame = table->header()->sizeHint().height() + 2 * table->frameWidth() + 6;
    table->setFixedHeight(frame + 3 * row);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    for (QWidget* list : {static_cast<QWidget*>(ui_->tree1021_roles), static_cast<QWidget*>(ui_->edit1001_components)})
        list->setMinimumHeight(frame + row);
    table->header()->setStretchLastSection(false);
    // Two left-aligned columns, each half the client width.
    KeepColumnWidths(table, [](int width) { return std::vector<int>{width / 2, width / 2}; });
}

CInfoPage::~CInfoPage() = default;
