#pragma once
// The progress page: shown while the job runs. Its status line, log pane,
// progress bar and estimate are the job's reporter (ProgressPageFlow); the
// job's end enables Next.

#include <memory>

#include "pages/qt/property_page.h"
#include "pages/wizard_pages.h"

namespace Ui {
class ProgressPage;
}

class CProgressPage : public CPropertyPage, public ProgressPageFlow {
public:
    explicit CProgressPage(WizardNavigator& sheet);
    ~CProgressPage() override;

    WizardPage& Flow() override { return *this; }

private:
    std::unique_ptr<Ui::ProgressPage> ui_;
};
