#pragma once
// The review page: what the job will do; Next starts it.

#include <memory>

#include "pages/property_page.h"

namespace Ui {
class ReviewPage;
}

class CReadyPage : public CPropertyPage {
public:
    explicit CReadyPage(WizardNavigator& sheet);
    ~CReadyPage() override;

    bool OnSetActive() override;
    bool OnWizardNext() override;

private:
    std::unique_ptr<Ui::ReviewPage> ui_;
};
