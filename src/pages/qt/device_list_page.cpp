/*
 * Builds the device list form and binds its list and message line for the page's flow.
 */
#include "pages/qt/device_list_page.h"

#include "ui_device_list_page.h"

CDeviceListPage::CDeviceListPage(WizardNavigator& sheet)
    : CPropertyPage(kDeviceListPage), ui_(std::make_unique<Ui::DeviceListPage>()), flow_(sheet, view_) {
    ui_->setupUi(this);
    // Left unbound as well, so no control number reaches it.
    ui_->check1007_recovery->hide();
    view_.Bind(kDeviceList, ui_->list1002_devices);
    view_.Bind(kMessageLine, ui_->label1011_message);
}

CDeviceListPage::~CDeviceListPage() = default;
