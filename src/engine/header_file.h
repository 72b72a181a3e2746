#pragma once
// The version text of a series-7/8 header file beside the program.

#include <cstdint>
#include <span>
#include <string>

#include "base/program_directory.h"

// The version text of a package header: the package version ("%d.%d.%d")
// when the header counts more than one component, else component 0's
// unlabelled version text. The header file's and the instrument's installed
// header are read alike, so the two compare.
std::string HeaderVersionText(std::span<const uint8_t> header);

// The version text of the header file of that name beside the program, or
// "-" when it cannot be opened. A file shorter than a header reads as zeros
// past its end.
std::string HeaderFileVersionText(const std::string& fileName);

// A series-7/8 main package's version in the one form the plan, the job's
// account and its stop messages use: component 0's two versions,
// "<first>/<second>", which the instrument reports running in registers 3
// and 2. (The package version of a header with several components is
// another number, which the instrument never reports.) "-" for a header too
// short.
std::string MainPackageVersionText(std::span<const uint8_t> header);

// The same of the header file of that name beside the program, or "-" when
// it cannot be opened.
std::string HeaderFileMainVersionText(const std::string& fileName);
