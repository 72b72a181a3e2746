#pragma once
// CKPXConfigWizard: the one window of the program, a modal wizard with a
// header band, seven pages and Back / Next / Finish / Cancel. Navigation
// rules live in WizardNavigator; this class shows its state.

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

#include "pages/wizard_navigator.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class CPropertyPage;
class CProgressPage;

class CKPXConfigWizard : public QDialog {
public:
    // Parses the command line into the session, builds the seven pages.
    explicit CKPXConfigWizard(const std::string& commandLineTail, QWidget* parent = nullptr);
    ~CKPXConfigWizard() override;

    WizardNavigator& Navigator() { return navigator_; }
    CProgressPage* ProgressPage() const { return progressPage_; }

    // Shows the first page; call before exec().
    void Begin();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void Refresh();
    // Makes forward (Next or Finish, whichever is shown) the default button,
    // and gives it the focus whenever it becomes usable.
    void FollowTheWayForward(QPushButton* forward);
    void Close(int result);

    WizardNavigator navigator_;
    std::vector<CPropertyPage*> pages_;
    CProgressPage* progressPage_ = nullptr;

    QLabel* headerTitle_ = nullptr;
    QLabel* headerSubtitle_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QPushButton* backButton_ = nullptr;
    QPushButton* nextButton_ = nullptr;
    QPushButton* finishButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* usableForward_ = nullptr;
    bool closing_ = false;
};
