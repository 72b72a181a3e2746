#pragma once
// Stand-in content for the generated images: deterministic, different for
// every seed, and free of the byte 'K', so that the version marker "KVER"
// the generator places occurs exactly where it is placed and nowhere else.

#include <cstddef>
#include <cstdint>
#include <span>

void FillContent(std::span<uint8_t> out, uint32_t seed);

// The marker that lets the simulated instrument know which version of UX,
// UF, PD or PX it was given: "KVER" and the packed version, little-endian.
constexpr size_t kVersionMarkerSize = 8;
void WriteVersionMarker(std::span<uint8_t> out, size_t at, uint32_t version);
