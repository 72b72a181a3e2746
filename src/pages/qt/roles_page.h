#pragma once
// The device roles page: the FPGA configurations the instrument will carry.

#include <memory>

#include "pages/qt/property_page.h"
#include "pages/wizard_pages.h"

namespace Ui {
class RolesPage;
}

class CImagesPage : public CPropertyPage {
public:
    explicit CImagesPage(WizardNavigator& sheet);
    ~CImagesPage() override;

    WizardPage& Flow() override { return flow_; }

private:
    std::unique_ptr<Ui::RolesPage> ui_;
    RolesPageFlow flow_;
};
