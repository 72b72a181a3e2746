#include "pages/progress_page.h"

#include "app/wizard_session.h"

bool CProgressPage::OnSetActive() {
    Sheet().PostButtons(0);
    return true;
}

bool CProgressPage::OnQueryCancel() {
    // Closing the wizard under a running job could leave the instrument half
    // programmed: refused until the job says it has finished.
    return jobFinished.load() || !Session().jobThread;
}
