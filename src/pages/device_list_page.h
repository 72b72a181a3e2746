#pragma once
// The device list page: the instruments on the bus; Next opens the chosen one.

#include <memory>
#include <string>
#include <vector>

#include "pages/property_page.h"

namespace Ui {
class DeviceListPage;
}

class CDeviceListPage : public CPropertyPage {
public:
    explicit CDeviceListPage(WizardNavigator& sheet);
    ~CDeviceListPage() override;

    bool OnSetActive() override;
    bool OnWizardNext() override;

private:
    std::unique_ptr<Ui::DeviceListPage> ui_;
    // The labels as listed: a selection is read back from here, never from
    // the shown text, so any byte of a device name survives.
    std::vector<std::string> labels_;
};
