// The Qt pages' controls at the wizard's default size: column widths that
// follow the client area, and a log pane that keeps its last line in view.

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>

#include "app/wizard_sheet.h"
#include "pages/qt/progress_page.h"
#include "pages/wizard_page_table.h"
#include "pages_fixture.h"
#include "qt_test_app.h"
#include "session/wizard_session.h"

namespace {

// Checks the laid-out widgets of a shown wizard, not the numbers the pages were given. Each test
// begins and shows the wizard and processes events before measuring, because sizes and scroll
// ranges settle during event handling. Tree() finds a list by its page's class name in
// kWizardPages and its own object name.
class PageWidgetsTest : public PagesTest {
protected:
    static void SetUpTestSuite() { EnsureQApplication(); }

    static QTreeWidget* Tree(CKPXConfigWizard& wizard, int page, const char* name) {
        QWidget* shown =
            wizard.findChild<QWidget*>(QString::fromUtf8(kWizardPages[static_cast<size_t>(page)].className));
        return shown->findChild<QTreeWidget*>(QString::fromUtf8(name));
    }
};

TEST_F(PageWidgetsTest, ColumnsShareTheClientWidth) {
    Attach("KPX-630", "A1B2C3D4");
    CKPXConfigWizard wizard("");
    wizard.Begin();
    wizard.show();
    QApplication::processEvents();

    QTreeWidget* packages = Tree(wizard, kOperationPage, "list1019_packages");
    ASSERT_NE(packages, nullptr);
    // Whole-number division: a client area of 401 pixels gives two columns of 200 and leaves one
    // pixel over.
    const int half = packages->viewport()->width() / 2;
    EXPECT_GT(half, 100);
    EXPECT_EQ(packages->columnWidth(0), half);
    EXPECT_EQ(packages->columnWidth(1), half);
    ASSERT_EQ(packages->topLevelItemCount(), 3);
    EXPECT_EQ(packages->topLevelItem(2)->text(0), QStringLiteral("KPX-7xx HDMI"));

    for (QPushButton* button : wizard.findChildren<QPushButton*>())
        if (ShownCaption(button->text()) == QStringLiteral("Next >")) button->click();
    QApplication::processEvents();
    ASSERT_EQ(wizard.Navigator().CurrentIndex(), kModulesPage);
    QTreeWidget* modules = Tree(wizard, kModulesPage, "list1019_modules");
    // The first column is fixed at 60 and the rest is shared 1:1:2. A client area of 460 gives a
    // quarter of 100 and columns of 60, 100, 100 and 200.
    const int quarter = (modules->viewport()->width() - 60) / 4;
    EXPECT_EQ(modules->columnWidth(0), 60);
    EXPECT_EQ(modules->columnWidth(1), quarter);
    EXPECT_EQ(modules->columnWidth(2), quarter);
    EXPECT_EQ(modules->columnWidth(3), 2 * quarter);
    EXPECT_EQ(modules->headerItem()->text(3), QStringLiteral("Comment"));

    wizard.resize(wizard.width() + 200, wizard.height());
    QApplication::processEvents();
    // Divided before doubling, as the page rounds: at 463 pixels this is 2 * 100 = 200, where half
    // of 403 would be 201.
    EXPECT_EQ(modules->columnWidth(3), 2 * ((modules->viewport()->width() - 60) / 4)) << "follows a resize";
}

TEST_F(PageWidgetsTest, TheLogPaneKeepsItsLastLineInView) {
    CKPXConfigWizard wizard("");
    wizard.Begin();
    wizard.show();
    QApplication::processEvents();
    CProgressPage& page = *wizard.ProgressPage();
    auto* log = page.findChild<QPlainTextEdit*>(QStringLiteral("edit1009_log"));
    ASSERT_NE(log, nullptr);
    for (int i = 0; i < 200; ++i) {
        page.AppendLog("Written in 1.0 seconds\r\n");
        // 99 more lines follow this one, and they must bring the view back to the end.
        if (i == 100) log->verticalScrollBar()->setValue(0);  // the operator scrolled up
    }
    QApplication::processEvents();
    // Without this the next check could pass as 0 == 0 on a pane too short to scroll.
    EXPECT_GT(log->verticalScrollBar()->maximum(), 0) << "longer than the pane: it scrolls";
    EXPECT_EQ(log->verticalScrollBar()->value(), log->verticalScrollBar()->maximum());
    EXPECT_EQ(log->toPlainText().count(QLatin1Char('\r')), 0) << "line breaks for display only";
    // 200 lines, each ending in a line break, plus the empty block after the last break.
    EXPECT_EQ(log->blockCount(), 201);
}

}  // namespace
