#pragma once
// One row of the image table: which embedded image it is, how the job
// programs it, and the bytes it holds now.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

// What the job does once a slot's memory is written.
enum class AfterProgramming : int32_t {
    Nothing = 0,
    PowerCycle = 2,  // close the device and ask the operator to power-cycle it
};

struct ImageSlot {
    uint32_t resourceId = 0;
    const char* name = "";
    uint32_t version = 0;         // packed version word of the image
    uint32_t secondVersion = 0;   // 0 = the image has only one version
    int32_t versionRegister = 0;  // -1: read from the installed package header
    int32_t destination = 0;      // IspDestination code (kpx::isp::kDest*)
    AfterProgramming afterProgramming = AfterProgramming::Nothing;

    // Either resource memory (never freed) or, with ownsData, ownedBuffer.
    // Change them only through the functions below, so that an owned buffer
    // is released exactly when it is replaced.
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    bool ownsData = false;
    std::unique_ptr<uint8_t[]> ownedBuffer;

    std::span<const uint8_t> Bytes() const { return {data, data ? size : 0}; }
};

// Points the row at memory it does not own (an embedded image), releasing a
// buffer it owned.
void SetBorrowedData(ImageSlot& slot, std::span<const uint8_t> bytes);
// Gives the row a buffer of its own, releasing the one it owned before.
void SetOwnedData(ImageSlot& slot, std::unique_ptr<uint8_t[]> buffer, uint32_t size);
// Releases an owned buffer; the row then holds no data. A row over resource
// memory is left as it is.
void ReleaseOwnedData(ImageSlot& slot);

// The name followed by " <version>" or " <version>/<second version>", or the
// name alone when the version is 0 ("UX 2.3.0", "BF 1.1.3/1.4.3").
std::string SlotText(const ImageSlot& slot);
