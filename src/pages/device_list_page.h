#pragma once
// The device list page: the instruments on the bus; Next opens the chosen one.

#include <memory>
#include <string>
#include <vector>

#include "pages/device_list_page_logic.h"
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
    // The scan's rows in list order: the choice is a row, never its text.
    std::vector<ScanRow> rows_;
};
