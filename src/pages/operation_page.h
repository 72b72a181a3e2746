#pragma once
// The operation page: the images the program carries, the operation choice,
// and in export mode the export of the main package to a file.

#include <functional>
#include <memory>
#include <optional>

#include "pages/property_page.h"

namespace Ui {
class OperationPage;
}
class QtRoleTree;
class QtTextPane;

class CInfoPage : public CPropertyPage {
public:
    // Asks where to save the export, given the proposed file name; nullopt
    // when the operator cancels.
    using SaveFileChooser = std::function<std::optional<std::string>(const std::string& proposedName)>;

    explicit CInfoPage(WizardNavigator& sheet);
    ~CInfoPage() override;

    bool OnSetActive() override;
    bool OnWizardNext() override;

    // Tests answer the save dialog themselves.
    void SetSaveFileChooser(SaveFileChooser chooser) { chooseFile_ = std::move(chooser); }

private:
    std::unique_ptr<Ui::OperationPage> ui_;
    std::unique_ptr<QtTextPane> components_;
    std::unique_ptr<QtRoleTree> roles_;
    SaveFileChooser chooseFile_;
};
