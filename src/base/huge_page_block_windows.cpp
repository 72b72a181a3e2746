#include "base/huge_page_block.h"

// Windows gives large pages only to accounts holding the "lock pages in
// memory" right, so its blocks stay plain aligned memory.
void AskForHugePage(void*) {}
