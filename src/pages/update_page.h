#pragma once
// The modules page: which modules of the instrument are to be updated.

#include "app/property_page.h"

class CUpdatePage : public CPropertyPage {
public:
    explicit CUpdatePage(WizardNavigator& sheet) : CPropertyPage(sheet, kModulesPage) {}

    bool OnSetActive() override;
};
