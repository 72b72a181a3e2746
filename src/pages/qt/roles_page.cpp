/*
 * Builds the device roles form and binds its role tree and device line for the page's flow.
 */
#include "pages/qt/roles_page.h"

#include "ui_roles_page.h"

CImagesPage::CImagesPage(WizardNavigator& sheet)
    : CPropertyPage(kRolesPage), ui_(std::make_unique<Ui::RolesPage>()), flow_(sheet, view_) {
    ui_->setupUi(this);
    view_.BindRoles(kRoleTree, ui_->tree1003_roles);
    view_.Bind(kDeviceLine, ui_->label1010_device);
}

CImagesPage::~CImagesPage() = default;
