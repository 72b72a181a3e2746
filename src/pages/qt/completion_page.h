#pragma once
// The completion page: what the instrument now carries, and the outcome.

#include <memory>

#include "pages/qt/property_page.h"
#include "pages/wizard_pages.h"

namespace Ui {
class CompletionPage;
}

class CompletedPage : public CPropertyPage {
public:
    explicit CompletedPage(WizardNavigator& sheet);
    ~CompletedPage() override;

    WizardPage& Flow() override { return flow_; }

private:
    std::unique_ptr<Ui::CompletionPage> ui_;
    CompletionPageFlow flow_;
};
