#include "pages/device_list_page.h"

bool CDeviceListPage::OnSetActive() {
    Sheet().PostButtons(PSWIZB_BACK | PSWIZB_NEXT);
    return true;
}
