#pragma once
// Memory in blocks of kHugePageBlockBytes, aligned to their size, for storage
// that is filled soon after it is taken: where the system can, it backs each
// block with one huge page, so filling it costs one page fault instead of
// one per 4 KiB. The simulated flash takes its pages from these; a whole job
// writes tens of megabytes there.

#include <cstddef>
#include <cstdint>

inline constexpr size_t kHugePageBlockBytes = size_t{2} << 20;

// A block, not cleared; nullptr when memory is short.
uint8_t* AllocateHugePageBlock();

// Gives back a block AllocateHugePageBlock made; nullptr is ignored.
void FreeHugePageBlock(uint8_t* block);

// The platform's part: asks the system to back the block with one huge page
// (huge_page_block_PLATFORM.cpp).
void AskForHugePage(void* block);
