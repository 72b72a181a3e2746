/*
 * Offers Back and Next whenever the modules page is activated.
 */
#include "pages/update_page.h"

bool CUpdatePage::OnSetActive() {
    Sheet().PostButtons(PSWIZB_BACK | PSWIZB_NEXT);
    return true;
}
