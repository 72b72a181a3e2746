/*
 * Shows the completion view in Qt widgets: ActivateCompletionPage writes the report through the
 * text pane and returns the buttons and outcome to display.
 */
#include "pages/completion_page.h"

#include "pages/completion_page_logic.h"
#include "pages/qt_text.h"
#include "pages/widget_views.h"
#include "ui_completion_page.h"

CompletedPage::CompletedPage(WizardNavigator& sheet)
    : CPropertyPage(sheet, kCompletionPage), ui_(std::make_unique<Ui::CompletionPage>()) {
    ui_->setupUi(this);
    report_ = std::make_unique<QtTextPane>(ui_->edit1018_report);
    QFont bold = ui_->label1020_outcome->font();
    bold.setBold(true);
    ui_->label1020_outcome->setFont(bold);
}

// Defined here, where Ui::CompletionPage is a complete type, as unique_ptr needs to delete it.
CompletedPage::~CompletedPage() = default;

bool CompletedPage::OnSetActive() {
    const CompletionView view = ActivateCompletionPage(*report_);
    Sheet().PostButtons(view.buttons);
    ui_->label1020_outcome->setText(ToDisplay(view.outcome));
    return true;
}
