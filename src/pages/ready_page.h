#pragma once
// The review page: what the job will do; Next starts it.

#include "app/property_page.h"

class CReadyPage : public CPropertyPage {
public:
    explicit CReadyPage(WizardNavigator& sheet) : CPropertyPage(sheet, kReviewPage) {}

    bool OnSetActive() override;
    bool OnWizardNext() override;
};
