/*
 * Binds the Qt roles page to the roles logic: activation fills the tree and shows the returned
 * view, and Next checks the tree's marks.
 */
#include "pages/roles_page.h"

#include "pages/qt_text.h"
#include "pages/roles_page_logic.h"
#include "pages/widget_views.h"
#include "ui_roles_page.h"

CImagesPage::CImagesPage(WizardNavigator& sheet)
    : CPropertyPage(sheet, kRolesPage), ui_(std::make_unique<Ui::RolesPage>()) {
    ui_->setupUi(this);
    // The tree widget exists only after setupUi, so its adapter can't be made in the initialiser
    // list.
    roles_ = std::make_unique<QtRoleTree>(ui_->tree1003_roles);
}

CImagesPage::~CImagesPage() = default;

bool CImagesPage::OnSetActive() {
    const RolesPageView view = ActivateRolesPage(*roles_);
    Sheet().PostButtons(view.buttons);
    ui_->label1010_device->setText(
        ToDisplay(view.rolesNote.empty() ? view.deviceLine : view.deviceLine + "\r\n" + view.rolesNote));
    // Asked during activation, so the navigator only notes the index and uses it once this returns
    // false.
    if (view.requestPage >= 0) Sheet().SetActivePage(view.requestPage);
    return view.accepted;
}

bool CImagesPage::OnWizardNext() { return RolesPageNext(*roles_); }
