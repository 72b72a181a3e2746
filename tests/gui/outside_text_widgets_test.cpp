// A device's name on the Qt pages is text: markup in a product string is
// shown as the characters it is, never rendered as headings that could
// hide or fake the lines around it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "app/wizard_sheet.h"
#include "pages/wizard_page_table.h"
#include "pages_fixture.h"
#include "qt_test_app.h"

namespace {

class OutsideTextWidgetsTest : public PagesTest {
protected:
    static void SetUpTestSuite() { EnsureQApplication(); }

    static QWidget* Page(CKPXConfigWizard& wizard, int page) {
        return wizard.findChild<QWidget*>(QString::fromUtf8(kWizardPages[static_cast<size_t>(page)].className));
    }

    static void Next(CKPXConfigWizard& wizard) {
        for (QPushButton* button : wizard.findChildren<QPushButton*>())
            if (ShownCaption(button->text()) == QStringLiteral("Next >")) button->click();
        QApplication::processEvents();
    }
};

constexpr char kMarkup[] = "<h1>HACKED</h1><b>Selected device: KPX-630</b>";

TEST_F(OutsideTextWidgetsTest, ADeviceNameWithMarkupIsShownAsPlainText) {
    // Two instruments: the device list page shows and is left with Next.
    Attach(kMarkup, "A1B2C3D4");
    Attach("KPX-630", "B2C3D4E5");
    CKPXConfigWizard wizard("");
    wizard.Begin();
    wizard.show();
    QApplication::processEvents();
    Next(wizard);
    ASSERT_EQ(wizard.Navigator().CurrentIndex(), kDeviceListPage);
    auto* list = Page(wizard, kDeviceListPage)->findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), QString::fromUtf8(kMarkup) + QStringLiteral(" [A1B2C3D4]"));
    for (QLabel* label : Page(wizard, kDeviceListPage)->findChildren<QLabel*>()) {
        if (label->text().contains(QStringLiteral("HACKED"))) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
        }
    }

    list->setCurrentRow(0);
    Next(wizard);
    ASSERT_EQ(wizard.Navigator().CurrentIndex(), kModulesPage);
    auto* device = Page(wizard, kModulesPage)->findChild<QLabel*>(QStringLiteral("label1010_device"));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->textFormat(), Qt::PlainText) << device->text().toStdString();
    EXPECT_TRUE(device->text().contains(QStringLiteral("<h1>HACKED</h1>"))) << device->text().toStdString();
}

}  // namespace
