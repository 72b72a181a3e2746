/*
 * Gets and frees blocks through the aligned operator new and delete, whose alignment arguments
 * must match.
 */
#include "base/huge_page_block.h"

#include <new>

uint8_t* AllocateHugePageBlock() {
    void* block = ::operator new(kHugePageBlockBytes, std::align_val_t{kHugePageBlockBytes}, std::nothrow);
    if (block) AskForHugePage(block);
    return static_cast<uint8_t*>(block);
}

void FreeHugePageBlock(uint8_t* block) {
    if (block) ::operator delete(block, std::align_val_t{kHugePageBlockBytes});
}
