/*
 * Builds the progress form and binds the four controls through which the flow reports the job.
 */
#include "pages/qt/progress_page.h"

#include "ui_progress_page.h"

// CPropertyPage is the first base, so view_ exists when ProgressPageFlow receives it.
CProgressPage::CProgressPage(WizardNavigator& sheet)
    : CPropertyPage(kProgressPage), ProgressPageFlow(sheet, view_), ui_(std::make_unique<Ui::ProgressPage>()) {
    ui_->setupUi(this);
    view_.Bind(kStatusLine, ui_->label1005_status);
    view_.BindPane(kLogPane, ui_->edit1009_log);
    view_.Bind(kProgressBar, ui_->progress1004_bar);
    view_.Bind(kEstimateLine, ui_->label_estimate);
}

CProgressPage::~CProgressPage() = default;
