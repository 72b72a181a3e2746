#include <sys/mman.h>

#include "base/huge_page_block.h"

void AskForHugePage(void* block) {
    // Only a hint: a kernel without transparent huge pages, or with them
    // switched off, refuses it and faults the block in 4 KiB at a time.
    (void)madvise(block, kHugePageBlockBytes, MADV_HUGEPAGE);
}
