// The wizard reads the argument tail as typed, although Qt removes the
// options it knows from argv when the application object is made. A program
// of its own: the test makes the one QApplication itself.

#include <gtest/gtest.h>

#include <QApplication>

#include "app/kpx_config_app.h"
#include "app/wizard_sheet.h"
#include "session/wizard_session.h"

TEST(ArgumentTail, KeepsAWordQtWouldTakeAsItsOption) {
    char program[] = "kpxconfig";
    char config[] = "config";
    char reverse[] = "-reverse";
    char package[] = "pkg.rbf";
    char* argv[] = {program, config, reverse, package, nullptr};
    int argc = 4;
    CKPXConfigApp app;
    app.SetArguments(argc, argv);
    QApplication qt(argc, argv);
    ASSERT_EQ(argc, 3) << "Qt took -reverse out of argv";
    EXPECT_EQ(app.CommandLineTail(), "config -reverse pkg.rbf");

    ResetSession();
    CKPXConfigWizard wizard(app.CommandLineTail());
    EXPECT_FALSE(Session().restrictedMode);
    EXPECT_EQ(Session().packagePath, "-reverse pkg.rbf");
    ResetSession();
}
