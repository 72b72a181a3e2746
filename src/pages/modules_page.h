#pragma once
// The modules page: the update plan of the selected device, its check marks
// the job's input.

#include <memory>

#include "pages/property_page.h"

namespace Ui {
class ModulesPage;
}
class QtCheckList;

class CUpdatePage : public CPropertyPage {
public:
    explicit CUpdatePage(WizardNavigator& sheet);
    ~CUpdatePage() override;

    bool OnSetActive() override;
    bool OnWizardNext() override;

private:
    std::unique_ptr<Ui::ModulesPage> ui_;
    std::unique_ptr<QtCheckList> modules_;
};
