#include "pages/ready_page.h"

#include "app/wizard_session.h"

bool CReadyPage::OnSetActive() {
    const WizardSession& session = Session();
    const bool anyOperation = session.updateFirmware || session.changeConfiguration;
    Sheet().PostButtons(anyOperation ? PSWIZB_BACK | PSWIZB_NEXT : PSWIZB_BACK);
    return true;
}

bool CReadyPage::OnWizardNext() {
    // While the job runs no button is enabled: Finish alone now, then the
    // progress page posts an empty set.
    Sheet().PostButtons(PSWIZB_FINISH);
    return true;
}
