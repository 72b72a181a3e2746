#include "pages/modules_page.h"

#include <QResizeEvent>

#include "app/qt_text.h"
#include "engine/module_plan.h"
#include "pages/modules_page_logic.h"
#include "pages/widget_views.h"
#include "ui_modules_page.h"

namespace {

constexpr int kModuleColumnWidth = 60;

}  // namespace

CUpdatePage::CUpdatePage(WizardNavigator& sheet)
    : CPropertyPage(sheet, kModulesPage), ui_(std::make_unique<Ui::ModulesPage>()) {
    ui_->setupUi(this);
    QStringList captions;
    for (const char* caption : kModulePlanColumns) captions << QString::fromUtf8(caption);
    ui_->list1019_modules->setHeaderLabels(captions);
    modules_ = std::make_unique<QtCheckList>(ui_->list1019_modules);
}

CUpdatePage::~CUpdatePage() = default;

bool CUpdatePage::OnSetActive() {
    const ModulesPageView view = ActivateModulesPage(*modules_);
    Sheet().PostButtons(view.buttons);
    FitColumns();
    ui_->label1010_device->setText(ToDisplay(view.deviceLine));
    // Rows stay readable; only the check marks are locked.
    ui_->list1019_modules->setEnabled(view.listEnabled);
    if (view.requestPage >= 0) Sheet().SetActivePage(view.requestPage);
    return view.accepted;
}

bool CUpdatePage::OnWizardNext() { return ConfirmModuleChoice(*modules_); }

void CUpdatePage::resizeEvent(QResizeEvent* event) {
    CPropertyPage::resizeEvent(event);
    FitColumns();
}

void CUpdatePage::FitColumns() {
    QTreeWidget* list = ui_->list1019_modules;
    const int quarter = (list->viewport()->width() - kModuleColumnWidth) / 4;
    SetColumnWidths(list, {kModuleColumnWidth, quarter, quarter, 2 * quarter});
}
