#pragma once
// The device list page: lists the connected instruments and opens the chosen one.

#include "app/property_page.h"

class CDeviceListPage : public CPropertyPage {
public:
    explicit CDeviceListPage(WizardNavigator& sheet) : CPropertyPage(sheet, kDeviceListPage) {}

    bool OnSetActive() override;
};
