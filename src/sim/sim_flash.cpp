#include "sim/sim_flash.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/huge_page_block.h"
#include "base/little_endian.h"

namespace {

constexpr uint32_t kPageShift = 16;
static_assert(SimFlash::kPageBytes == 1u << kPageShift);
static_assert(kHugePageBlockBytes % SimFlash::kPageBytes == 0);
constexpr size_t kPagesPerBlock = kHugePageBlockBytes / SimFlash::kPageBytes;

// Calls visit(pageIndex, offsetInPage, done, span) for each piece of
// [address, address + length) that lies within one page, in order.
template <typename Visit>
void ForEachPagePiece(uint64_t address, uint64_t length, Visit visit) {
    uint64_t done = 0;
    while (done < length) {
        const uint64_t at = address + done;
        const uint32_t inPage = static_cast<uint32_t>(at & (SimFlash::kPageBytes - 1));
        const uint64_t span = std::min<uint64_t>(SimFlash::kPageBytes - inPage, length - done);
        visit(at >> kPageShift, inPage, static_cast<size_t>(done), static_cast<size_t>(span));
        done += span;
    }
}

}  // namespace

void SimFlash::BlockDeleter::operator()(uint8_t* block) const { FreeHugePageBlock(block); }

uint8_t* SimFlash::ErasedPage() {
    if (freePages_.empty() && pages_.size() < kPagesPerBlock) {
        // A memory holding a header or a small image takes its pages one by
        // one: a simulated bench has many instruments with such memories.
        singlePages_.push_back(std::make_unique_for_overwrite<uint8_t[]>(kPageBytes));
        freePages_.push_back(singlePages_.back().get());
    } else if (freePages_.empty()) {
        std::unique_ptr<uint8_t, BlockDeleter> block(AllocateHugePageBlock());
        if (!block) throw std::bad_alloc();
        // Taken from the back: the block's pages are used in address order.
        for (size_t at = kHugePageBlockBytes; at >= kPageBytes; at -= kPageBytes)
            freePages_.push_back(block.get() + at - kPageBytes);
        blocks_.push_back(std::move(block));
    }
    uint8_t* page = freePages_.back();
    freePages_.pop_back();
    std::memset(page, 0xFF, kPageBytes);
    return page;
}

uint8_t* SimFlash::PageFor(uint64_t pageIndex) {
    if (lastPage_ && lastPageIndex_ == pageIndex) return lastPage_;
    auto it = pages_.find(pageIndex);
    if (it == pages_.end()) it = pages_.emplace(pageIndex, ErasedPage()).first;
    lastPageIndex_ = pageIndex;
    lastPage_ = it->second;
    return lastPage_;
}

const uint8_t* SimFlash::FindPage(uint64_t pageIndex) const {
    const auto it = pages_.find(pageIndex);
    return it == pages_.end() ? nullptr : it->second;
}

void SimFlash::Clear() {
    pages_.clear();
    freePages_.clear();
    singlePages_.clear();
    blocks_.clear();
    lastPage_ = nullptr;
}

void SimFlash::Erase(uint64_t address, uint64_t length) {
    ForEachPagePiece(address, length, [&](uint64_t index, uint32_t inPage, size_t, size_t span) {
        const auto it = pages_.find(index);
        if (it == pages_.end()) return;
        if (span == kPageBytes) {
            // A whole page erased needs no storage: absent pages read 0xFF.
            freePages_.push_back(it->second);
            pages_.erase(it);
            if (lastPageIndex_ == index) lastPage_ = nullptr;
        } else {
            std::memset(it->second + inPage, 0xFF, span);
        }
    });
}

void SimFlash::Program(uint64_t address, std::span<const uint8_t> bytes) {
    // Programming only clears bits, as on NOR flash.
    ForEachPagePiece(address, bytes.size(), [&](uint64_t index, uint32_t inPage, size_t done, size_t span) {
        uint8_t* page = PageFor(index) + inPage;
        const uint8_t* from = bytes.data() + done;
        // Eight bytes at a time: FIFO data goes through here at full speed.
        size_t i = 0;
        for (; i + 8 <= span; i += 8) {
            uint64_t word;
            uint64_t with;
            std::memcpy(&word, page + i, 8);
            std::memcpy(&with, from + i, 8);
            word &= with;
            std::memcpy(page + i, &word, 8);
        }
        for (; i < span; ++i) page[i] &= from[i];
    });
}

void SimFlash::Load(uint64_t address, std::span<const uint8_t> bytes) {
    ForEachPagePiece(address, bytes.size(), [&](uint64_t index, uint32_t inPage, size_t done, size_t span) {
        std::memcpy(PageFor(index) + inPage, bytes.data() + done, span);
    });
}

void SimFlash::Read(uint64_t address, std::span<uint8_t> out) const {
    ForEachPagePiece(address, out.size(), [&](uint64_t index, uint32_t inPage, size_t done, size_t span) {
        if (const uint8_t* page = FindPage(index)) {
            std::memcpy(out.data() + done, page + inPage, span);
        } else {
            std::memset(out.data() + done, 0xFF, span);
        }
    });
}

std::vector<uint8_t> SimFlash::Read(uint64_t address, size_t length) const {
    std::vector<uint8_t> bytes(length);
    Read(address, bytes);
    return bytes;
}

bool SimFlash::FindMarkerWord(const uint8_t (&marker)[4], uint32_t& word) const {
    // Pages are visited in address order; a marker may straddle two
    // consecutive pages, so the search runs over each page plus the first
    // bytes of the next address.
    for (const auto& [index, page] : pages_) {
        const uint64_t base = index << kPageShift;
        for (uint32_t i = 0; i < kPageBytes; ++i) {
            if (page[i] != marker[0]) continue;
            uint8_t candidate[8];
            if (i + sizeof candidate <= kPageBytes) {
                std::memcpy(candidate, page + i, sizeof candidate);
            } else {
                Read(base + i, candidate);
            }
            if (std::memcmp(candidate, marker, 4) == 0) {
                word = ReadLe32(candidate, 4);
                return true;
            }
        }
    }
    return false;
}

bool SimFlash::IsBlank() const {
    for (const auto& [index, page] : pages_) {
        for (uint32_t i = 0; i < kPageBytes; ++i) {
            if (page[i] != 0xFF) return false;
        }
    }
    return true;
}
