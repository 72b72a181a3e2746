/*
 * Enables Next without Back on each activation and accepts it unconditionally.
 */
#include "pages/info_page.h"

bool CInfoPage::OnSetActive() {
    Sheet().PostButtons(PSWIZB_NEXT);
    return true;
}
