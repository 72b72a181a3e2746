#pragma once
// The text of a component's two versions, from a package header (of the
// package in memory, a header file, or what a device reports).

#include <cstdint>
#include <span>
#include <string>

// Labelled: "MN<second>/MF<first>"; unlabelled: "<first>/<second>". The
// versions come from the component records when the header has them (header
// words x 4 >= 1140), else from the short forms in the id word. A header
// shorter than the fields it needs, or an index outside 0..19, reads as zeros.
std::string ComponentVersionText(std::span<const uint8_t> header, int index, bool labelled);
