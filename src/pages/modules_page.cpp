#include "pages/modules_page.h"

#include <QHeaderView>

#include "engine/module_plan.h"
#include "pages/modules_page_logic.h"
#include "pages/qt_text.h"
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
    ui_->list1019_modules->header()->setStretchLastSection(false);
    // "Module" fixed; "New" and "Existing" a quarter of the rest each,
    // "Comment" twice that.
    KeepColumnWidths(ui_->list1019_modules, [](int width) {
        const int quarter = (width - kModuleColumnWidth) / 4;
        return std::vector<int>{kModuleColumnWidth, quarter, quarter, 2 * quarter};
    });
}

CUpdatePage::~CUpdatePage() = default;

bool CUpdatePage::OnSetActive() {
    const ModulesPageView view = ActivateModulesPage(*modules_);
    Sheet().PostButtons(view.buttons);
    // A warning the operator must see before choosing: a second line under
    // the device, as long as the journal knows of an unfinished update.
    const std::string warning = view.unfinishedWarning.empty() ? "" : "\r\nWarning: " + view.unfinishedWarning;
    ui_->label1010_device->setText(ToDisplay(view.deviceLine + warning));
    // Rows stay readable; only the check marks are locked.
    ui_->list1019_modules->setEnabled(view.listEnabled);
    if (view.requestPage >= 0) Sheet().SetActivePage(view.requestPage);
    return view.accepted;
}

bool CUpdatePage::OnWizardNext() { return ConfirmModuleChoice(*modules_); }
