#pragma once
// The device roles page: the FPGA configurations the instrument will carry.

#include <memory>

#include "pages/property_page.h"

namespace Ui {
class RolesPage;
}
class QtRoleTree;

class CImagesPage : public CPropertyPage {
public:
    explicit CImagesPage(WizardNavigator& sheet);
    ~CImagesPage() override;

    bool OnSetActive() override;
    bool OnWizardNext() override;

private:
    std::unique_ptr<Ui::RolesPage> ui_;
    std::unique_ptr<QtRoleTree> roles_;
};
