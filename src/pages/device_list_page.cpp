/*
 * Shows the device scan in a list and passes the chosen row to DeviceListNext. Each activation
 * refills the list and rows_ together, so a list index also finds its ScanRow.
 */
#include "pages/device_list_page.h"

#include "pages/device_list_page_logic.h"
#include "pages/qt_text.h"
#include "ui_device_list_page.h"

CDeviceListPage::CDeviceListPage(WizardNavigator& sheet)
    : CPropertyPage(sheet, kDeviceListPage), ui_(std::make_unique<Ui::DeviceListPage>()) {
    ui_->setupUi(this);
    ui_->check1007_recovery->hide();
}

CDeviceListPage::~CDeviceListPage() = default;

bool CDeviceListPage::OnSetActive() {
    ui_->list1002_devices->clear();
    rows_.clear();
    const DeviceListView view = ActivateDeviceListPage();
    Sheet().PostButtons(view.buttons);
    rows_ = view.scan.rows;
    for (const std::string& text : view.scan.labels) ui_->list1002_devices->addItem(ToDisplay(text));
    if (view.selected >= 0) ui_->list1002_devices->setCurrentRow(view.selected);
    if (view.showMessage) ui_->label1011_message->setText(ToDisplay(view.message));
    // False when the one usable device was already opened, so the page is passed over.
    return view.accepted;
}

bool CDeviceListPage::OnWizardNext() {
    const int row = ui_->list1002_devices->currentRow();
    // The current row can exist without being selected; the range check comes first, so item(row)
    // is not asked for a missing row.
    const bool selected =
        row >= 0 && static_cast<size_t>(row) < rows_.size() && ui_->list1002_devices->item(row)->isSelected();
    return DeviceListNext(selected ? &rows_[static_cast<size_t>(row)] : nullptr);
}
