#pragma once
// Base of the seven Qt pages: a widget with its form bound to a view; the
// page over that view (wizard_pages.h) answers the sheet's questions.

#include <QWidget>

#include "pages/qt/qt_page_view.h"
#include "pages/wizard_navigator.h"
#include "pages/wizard_page_table.h"

class CPropertyPage : public QWidget {
public:
    explicit CPropertyPage(int index) : view_(this) {
        setObjectName(QString::fromLatin1(kWizardPages[static_cast<size_t>(index)].className));
    }

    // What the sheet asks.
    virtual WizardPage& Flow() = 0;

protected:
    QtPageView view_;
};
