#pragma once
// The completion page: the instrument read again, and the outcome.

#include "app/property_page.h"

class CompletedPage : public CPropertyPage {
public:
    explicit CompletedPage(WizardNavigator& sheet) : CPropertyPage(sheet, kCompletionPage) {}

    bool OnSetActive() override;
};
