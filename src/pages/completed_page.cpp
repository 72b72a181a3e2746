/*
 * Offers Finish as the button and accepts the page's activation.
 */
#include "pages/completed_page.h"

bool CompletedPage::OnSetActive() {
    Sheet().PostButtons(PSWIZB_FINISH);
    return true;
}
