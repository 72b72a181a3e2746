#pragma once
// The progress page: shown while the job runs.

#include <atomic>

#include "app/property_page.h"

class CProgressPage : public CPropertyPage {
public:
    explicit CProgressPage(WizardNavigator& sheet) : CPropertyPage(sheet, kProgressPage) {}

    bool OnSetActive() override;
    bool OnQueryCancel() override;

    // Set by the job when it ends.
    std::atomic<bool> jobFinished{false};
};
