#pragma once
// What the tests need of the system beyond the product's own seams, in one
// place per platform (test_platform_posix.cpp, test_platform_windows.cpp).

#include <string>

// Sets a variable of this process's environment.
void SetVariable(const std::string& name, const std::string& value);

// Makes a FIFO at path; false where the system has none in its file system
// (Windows), and the test leaves that case out.
bool MakeFifo(const std::string& path);
