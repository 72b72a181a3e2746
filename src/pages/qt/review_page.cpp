/*
 * Builds the review form and binds its summary and prompt labels for the page's flow to fill.
 */
#include "pages/qt/review_page.h"

#include "ui_review_page.h"

CReadyPage::CReadyPage(WizardNavigator& sheet)
    : CPropertyPage(kReviewPage), ui_(std::make_unique<Ui::ReviewPage>()), flow_(sheet, view_) {
    ui_->setupUi(this);
    view_.Bind(kSummaryText, ui_->label1014_summary);
    view_.Bind(kPromptLine, ui_->label1017_prompt);
}

CReadyPage::~CReadyPage() = default;
