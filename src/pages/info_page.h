#pragma once
// The operation page: loads the images and takes the operator's choice of operation.

#include "app/property_page.h"

class CInfoPage : public CPropertyPage {
public:
    explicit CInfoPage(WizardNavigator& sheet) : CPropertyPage(sheet, kOperationPage) {}

    bool OnSetActive() override;
};
