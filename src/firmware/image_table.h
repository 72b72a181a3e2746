#pragma once
// The six rows of embedded images, always processed in this order. Their
// fixed columns come from kImageTableColumns; LoadImages fills the bytes and
// the versions read from the images. Process-wide, like the resources.

#include <array>
#include <cstdint>
#include <span>

#include "base/wire_protocol.h"
#include "firmware/image_slot.h"

namespace kpx::firmware {

constexpr uint32_t kUxResource = 132;
constexpr uint32_t kUfResource = 134;
constexpr uint32_t kBfResource = 137;
constexpr uint32_t kPdResource = 140;
constexpr uint32_t kPxResource = 141;
constexpr uint32_t kMcResource = 130;

constexpr size_t kImageCount = 6;

// Placeholder version of the rows whose version is read at load time.
constexpr uint32_t kVersionFilledAtLoad = 0xFFFF;

}  // namespace kpx::firmware

struct ImageColumns {
    uint32_t resourceId;
    const char* name;
    uint32_t version;
    uint32_t secondVersion;
    int32_t versionRegister;
    int32_t destination;
    AfterProgramming afterProgramming;
};

namespace kpx::firmware {

// The versions of UX, UF, PD and PX are those of the images built into this
// program; new images need new constants here.
constexpr ImageColumns kImageTableColumns[kpx::firmware::kImageCount] = {
    {kUxResource, "UX", 0x20300, 0, 0, isp::kDestUx, AfterProgramming::PowerCycle},
    {kUfResource, "UF", 0x10304, 0, 1, isp::kDestUf, AfterProgramming::PowerCycle},
    {kBfResource, "BF", kVersionFilledAtLoad, 0, 3, isp::kDestFpga, AfterProgramming::PowerCycle},
    {kPdResource, "PD", 0xF, 0, 0xE40, isp::kDestPd, AfterProgramming::Nothing},
    {kPxResource, "PX", 0x2, 0, 0x1140, isp::kDestPx, AfterProgramming::Nothing},
    {kMcResource, "MC", kVersionFilledAtLoad, 0, -1, isp::kDestFpga, AfterProgramming::Nothing},
};

}  // namespace kpx::firmware

using ImageRows = std::span<ImageSlot, kpx::firmware::kImageCount>;
using ImageRowStore = std::array<ImageSlot, kpx::firmware::kImageCount>;

// A table at its initial values, holding no image bytes: the process has one
// (ImageTable), a test may build its own and hand it to a session.
ImageRowStore MakeImageRows();

// The process-wide table.
ImageRows ImageTable();

// The row of `rows` (by default the process-wide table) with that resource
// number, or null.
ImageSlot* FindImageSlot(uint32_t resourceId);
ImageSlot* FindImageSlot(ImageRows rows, uint32_t resourceId);

// Tests: the process-wide rows back to their initial values, owned buffers
// released.
void ResetImageTable();
