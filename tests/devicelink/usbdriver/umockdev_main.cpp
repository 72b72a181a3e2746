// main of the umockdev test programs. The leak checker of the sanitizer
// build finds nothing of umockdev's or GLib's to report, so no suppressions.

#include <gtest/gtest.h>

#include "umockdev_restart.h"

int main(int argc, char** argv) {
    if (!RestartUnderUmockdev(argv)) return 1;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
