#pragma once
// Base of the seven Qt pages: a widget that answers the sheet's questions.

#include <QWidget>

#include "pages/wizard_navigator.h"
#include "pages/wizard_page_table.h"

class CPropertyPage : public QWidget, public WizardPage {
public:
    CPropertyPage(WizardNavigator& sheet, int index) : sheet_(sheet) {
        setObjectName(QString::fromLatin1(kWizardPages[static_cast<size_t>(index)].className));
    }

protected:
    WizardNavigator& Sheet() { return sheet_; }

private:
    WizardNavigator& sheet_;
};
