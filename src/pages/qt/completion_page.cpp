/*
 * Builds the completion form and binds its report pane and outcome line to the view that the
 * page's flow works through.
 */
#include "pages/qt/completion_page.h"

#include "ui_completion_page.h"

CompletedPage::CompletedPage(WizardNavigator& sheet)
    : CPropertyPage(kCompletionPage), ui_(std::make_unique<Ui::CompletionPage>()), flow_(sheet, view_) {
    // Creates the widgets, so it must precede every use of ui_'s members.
    ui_->setupUi(this);
    view_.BindPane(kReportPane, ui_->edit1018_report);
    view_.Bind(kOutcomeLine, ui_->label1020_outcome);
    QFont bold = ui_->label1020_outcome->font();
    bold.setBold(true);
    ui_->label1020_outcome->setFont(bold);
}

CompletedPage::~CompletedPage() = default;
