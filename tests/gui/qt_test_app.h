#pragma once
// The one QApplication of a GUI test program, made on first use.

#include <QApplication>

inline void EnsureQApplication() {
    static int argc = 1;
    static char name[] = "gui_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
}
