#pragma once
// The device list page: the instruments on the bus; Next opens the chosen one.

#include <memory>

#include "pages/qt/property_page.h"
#include "pages/wizard_pages.h"

namespace Ui {
class DeviceListPage;
}

class CDeviceListPage : public CPropertyPage {
public:
    explicit CDeviceListPage(WizardNavigator& sheet);
    ~CDeviceListPage() override;

    WizardPage& Flow() override { return flow_; }

private:
    std::unique_ptr<Ui::DeviceListPage> ui_;
    DeviceListPageFlow flow_;
};
