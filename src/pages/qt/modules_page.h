#pragma once
// The modules page: the update plan of the selected device, its check marks
// the job's input.

#include <memory>

#include "pages/qt/property_page.h"
#include "pages/wizard_pages.h"

namespace Ui {
class ModulesPage;
}

class CUpdatePage : public CPropertyPage {
public:
    explicit CUpdatePage(WizardNavigator& sheet);
    ~CUpdatePage() override;

    WizardPage& Flow() override { return flow_; }

private:
    std::unique_ptr<Ui::ModulesPage> ui_;
    ModulesPageFlow flow_;
};
