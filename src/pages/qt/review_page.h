#pragma once
// The review page: what the job will do; Next starts it.

#include <memory>

#include "pages/qt/property_page.h"
#include "pages/wizard_pages.h"

namespace Ui {
class ReviewPage;
}

class CReadyPage : public CPropertyPage {
public:
    explicit CReadyPage(WizardNavigator& sheet);
    ~CReadyPage() override;

    WizardPage& Flow() override { return flow_; }

private:
    std::unique_ptr<Ui::ReviewPage> ui_;
    ReviewPageFlow flow_;
};
