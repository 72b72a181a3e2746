#pragma once
// The id word that a raw FPGA bitstream (the "BF" image) carries spread over
// single bits of its header words.

#include <cstdint>
#include <span>

#include "firmware/image_id_word.h"

// 0 when the first 128 bytes are not all 0xFF, when the check value built
// from the header is all ones, or when the image is too short to hold the
// header words (292 bytes).
ImageIdWord ExtractBitstreamVersion(std::span<const uint8_t> bytes);
