#include "pages/review_page.h"

#include "engine/update_job.h"
#include "pages/qt_text.h"
#include "pages/review_page_logic.h"
#include "session/wizard_session.h"
#include "ui_review_page.h"

CReadyPage::CReadyPage(WizardNavigator& sheet)
    : CPropertyPage(sheet, kReviewPage), ui_(std::make_unique<Ui::ReviewPage>()) {
    ui_->setupUi(this);
}

CReadyPage::~CReadyPage() = default;

bool CReadyPage::OnSetActive() {
    const ReviewTexts texts = ComposeReview(Session());
    ui_->label1014_summary->setText(ToDisplay(texts.summary));
    ui_->label1017_prompt->setText(ToDisplay(texts.prompt));
    Sheet().PostButtons(texts.buttons);
    return true;
}

bool CReadyPage::OnWizardNext() {
    if (!StartJob(Session())) return false;
    // While the job runs no button is enabled: Finish alone now, then the
    // progress page posts an empty set.
    Sheet().PostButtons(PSWIZB_FINISH);
    return true;
}
