#pragma once
// Whether a main package is whole: what its header states checked against
// the bytes that hold it, before any of it can reach an instrument. A
// package cut short by a full disk or an interrupted copy, grown by bytes
// appended, or with a header changed after it was built is refused here.
//
// What no check covers stays undetectable: the header check word covers the
// header alone, and a component body is a raw FPGA configuration that
// carries no check of its own. Only its leading filler is looked at, which
// finds a body zeroed or shifted, not a bit changed inside it.

#include <cstdint>
#include <span>
#include <string>

namespace kpx::package {
// A raw FPGA configuration begins with this many 0xFF filler bytes at least.
constexpr size_t kComponentFillerChecked = 4;
}  // namespace kpx::package

// Checks the header (the first kHeaderSize bytes, or fewer when the package
// is shorter) against the size of the package that holds it: the header
// check word, the component count, the total word count against the size,
// and each component's offset inside the package, in order. False with a
// one-line reason.
bool CheckPackageHeader(std::span<const uint8_t> header, uint64_t packageSize, std::string& reason);

// Checks the first bytes of component `index` (at least
// kComponentFillerChecked of them, fewer when the component is shorter).
bool CheckComponentStart(std::span<const uint8_t> start, uint32_t index, std::string& reason);

// Both checks over a package held whole in memory.
bool CheckMainPackage(std::span<const uint8_t> package, std::string& reason);
