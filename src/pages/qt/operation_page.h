#pragma once
// The operation page: the images the program carries, the operation choice,
// and in export mode the export of the main package to a file.

#include <memory>

#include "pages/qt/property_page.h"
#include "pages/wizard_pages.h"

namespace Ui {
class OperationPage;
}

class CInfoPage : public CPropertyPage {
public:
    explicit CInfoPage(WizardNavigator& sheet);
    ~CInfoPage() override;

    WizardPage& Flow() override { return flow_; }

    // Tests answer the save dialog themselves.
    void SetSaveFileChooser(QtPageView::SaveFileChooser chooser) { view_.SetSaveFileChooser(std::move(chooser)); }

private:
    std::unique_ptr<Ui::OperationPage> ui_;
    OperationPageFlow flow_;
};
