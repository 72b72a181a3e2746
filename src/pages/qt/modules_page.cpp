/*
 * Builds the modules form, binds its check-box list and device line for the page's flow, and keeps
 * the list's columns in proportion to its width.
 */
#include "pages/qt/modules_page.h"

#include <QHeaderView>

#include "engine/module_plan.h"
#include "pages/qt/widget_views.h"
#include "ui_modules_page.h"

namespace {

constexpr int kModuleColumnWidth = 60;

}  // namespace

CUpdatePage::CUpdatePage(WizardNavigator& sheet)
    : CPropertyPage(kModulesPage), ui_(std::make_unique<Ui::ModulesPage>()), flow_(sheet, view_) {
    ui_->setupUi(this);
    QStringList captions;
    for (const char* caption : kModulePlanColumns) captions << QString::fromUtf8(caption);
    ui_->list1019_modules->setHeaderLabels(captions);
    view_.BindChecks(kModuleList, ui_->list1019_modules);
    view_.Bind(kDeviceLine, ui_->label1010_device);
    // A stretched last section would override the width computed for "Comment".
    ui_->list1019_modules->header()->setStretchLastSection(false);
    // "Module" fixed; "New" and "Existing" a quarter of the rest each,
    // "Comment" twice that.
    KeepColumnWidths(ui_->list1019_modules, [](int width) {
        // A client width of 460 gives 60, 100, 100 and 200; integer division can leave up to three
        // pixels unused.
        const int quarter = (width - kModuleColumnWidth) / 4;
        return std::vector<int>{kModuleColumnWidth, quarter, quarter, 2 * quarter};
    });
}

CUpdatePage::~CUpdatePage() = default;
