#pragma once
// Programs that talk to the emulated bus run with umockdev's preload
// library, which redirects /sys and /dev to the testbed and carries ioctls
// to the emulation. Called first thing in main: a program started without
// the library starts itself again with it, so it runs the same from CTest,
// a benchmark script or by hand. Under AddressSanitizer the sanitizer's
// runtime must come first in the preload list, or it refuses to start.
//
// Returns only when the library is loaded; false (with a message on stderr)
// when it cannot be.
bool RestartUnderUmockdev(char** argv);
