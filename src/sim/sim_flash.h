#pragma once
// One flash memory of the instrument, sparse: only pages that were written
// hold storage, so the FPGA flash can hold a package at address 0 and a
// bitstream near the top of the 32-bit address space at once. Erased flash
// reads 0xFF; programming can only clear bits (NOR flash), so writing over
// unerased bytes gives the AND of old and new. Addresses are 64-bit and do
// not wrap: an image that starts just below 2^32 runs on past it instead of
// over address 0.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

class SimFlash {
public:
    static constexpr uint32_t kPageBytes = 0x10000;

    // Sets [address, address + length) to 0xFF.
    void Erase(uint64_t address, uint64_t length);
    // Programs bytes at address: each byte becomes old & new.
    void Program(uint64_t address, std::span<const uint8_t> bytes);
    // Stores bytes as they are (the factory image at power-on).
    void Load(uint64_t address, std::span<const uint8_t> bytes);
    void Read(uint64_t address, std::span<uint8_t> out) const;
    std::vector<uint8_t> Read(uint64_t address, size_t length) const;

    // The 32-bit little-endian word after the first occurrence of the four
    // bytes of marker, in address order; false when the marker is absent.
    bool FindMarkerWord(const uint8_t (&marker)[4], uint32_t& word) const;

    // True when no byte differs from 0xFF.
    bool IsBlank() const;

    // Calls visit(address, bytes) for every page that holds storage, in
    // address order (pages never written read 0xFF and are left out).
    template <typename Visit>
    void ForEachPage(Visit visit) const {
        for (const auto& [index, page] : pages_) visit(index * kPageBytes, std::span<const uint8_t>(page, kPageBytes));
    }
    void Clear();

private:
    struct BlockDeleter {
        void operator()(uint8_t* block) const;
    };

    uint8_t* PageFor(uint64_t pageIndex);
    const uint8_t* FindPage(uint64_t pageIndex) const;
    // A page of storage set to 0xFF, from the free list or a new block.
    uint8_t* ErasedPage();

    // The first pages of a memory are allocated one by one; past one
    // block's worth they are carved from huge-page blocks
    // (base/huge_page_block.h), which a whole job fills much faster. An
    // erased page goes back to the free list for the next one written.
    std::vector<std::unique_ptr<uint8_t[]>> singlePages_;
    std::vector<std::unique_ptr<uint8_t, BlockDeleter>> blocks_;
    std::vector<uint8_t*> freePages_;
    std::map<uint64_t, uint8_t*> pages_;
    // The page the last Program touched: consecutive FIFO writes land in it.
    uint64_t lastPageIndex_ = 0;
    uint8_t* lastPage_ = nullptr;
};
