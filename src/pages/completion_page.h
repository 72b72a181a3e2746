#pragma once
// The completion page: what the instrument now carries, and the outcome.

#include <memory>

#include "pages/property_page.h"

namespace Ui {
class CompletionPage;
}
class QtTextPane;

class CompletedPage : public CPropertyPage {
public:
    explicit CompletedPage(WizardNavigator& sheet);
    ~CompletedPage() override;

    bool OnSetActive() override;

private:
    std::unique_ptr<Ui::CompletionPage> ui_;
    std::unique_ptr<QtTextPane> report_;
};
