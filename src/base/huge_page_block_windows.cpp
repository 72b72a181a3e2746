#include <new>

#include "base/huge_page_block.h"

// Windows gives large pages only to accounts holding the "lock pages in
// memory" right, so its blocks are plain aligned memory.
uint8_t* AllocateHugePageBlock() {
    return static_cast<uint8_t*>(
        ::operator new(kHugePageBlockBytes, std::align_val_t{kHugePageBlockBytes}, std::nothrow));
}

void FreeHugePageBlock(uint8_t* block) {
    if (block) ::operator delete(block, std::align_val_t{kHugePageBlockBytes});
}
