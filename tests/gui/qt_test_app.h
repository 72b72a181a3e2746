#pragma once
// The one QApplication of a GUI test program, made on first use.

#include <QApplication>
#include <QString>

inline void EnsureQApplication() {
    static int argc = 1;
    static char name[] = "gui_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
}

// A button's caption as the operator reads it: the access-key marker ("&Next >")
// is not shown, so "Next >" and "&Next >" name the same button.
inline QString ShownCaption(QString caption) { return caption.remove(QLatin1Char('&')); }
