/*
 * Enables both Back and Next on each activation and accepts it unconditionally.
 */
#include "pages/images_page.h"

bool CImagesPage::OnSetActive() {
    Sheet().PostButtons(PSWIZB_BACK | PSWIZB_NEXT);
    return true;
}
