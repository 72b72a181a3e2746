#pragma once
// The device roles page: which roles (FPGA configurations) to install.

#include "app/property_page.h"

class CImagesPage : public CPropertyPage {
public:
    explicit CImagesPage(WizardNavigator& sheet) : CPropertyPage(sheet, kRolesPage) {}

    bool OnSetActive() override;
};
