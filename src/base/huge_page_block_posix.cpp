#include <sys/mman.h>

#include <new>

#include "base/huge_page_block.h"

uint8_t* AllocateHugePageBlock() {
    void* block = ::operator new(kHugePageBlockBytes, std::align_val_t{kHugePageBlockBytes}, std::nothrow);
    // Only a hint: a kernel without transparent huge pages, or with them
    // switched off, refuses it and faults the block in 4 KiB at a time.
    if (block) madvise(block, kHugePageBlockBytes, MADV_HUGEPAGE);
    return static_cast<uint8_t*>(block);
}

void FreeHugePageBlock(uint8_t* block) {
    if (block) ::operator delete(block, std::align_val_t{kHugePageBlockBytes});
}
