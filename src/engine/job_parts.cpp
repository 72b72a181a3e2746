/*
 * Turns the checked rows of the check list into the parts a job programs, in row order, each with
 * the byte and erase-block counts that the progress estimate weighs it by.
 */
#include "engine/job_parts.h"

#include "base/wire_protocol.h"
#include "engine/update_job.h"
#include "firmware/check_list.h"
#include "firmware/image_slot.h"
#include "firmware/image_table.h"

using namespace kpx;

std::vector<JobPart> PlanJobParts(const CheckList& list, bool series78) {
    std::vector<JobPart> parts;
    for (int row = 0; row < list.RowCount(); ++row) {
        const ImageSlot* slot = list.RowSlot(row);
        if (!list.IsChecked(row) || !slot) continue;
        JobPart part;
        part.row = row;
        part.name = slot->name;
        // Rounds up to whole 4-byte words: 4097 bytes become 4100, while 4096 stay as they are.
        part.bytes = slot->size % 4 == 0 ? slot->size : slot->size + (4 - slot->size % 4);
        // Rounds up too, so a block covered only in part still counts.
        part.eraseBlocks = (part.bytes + isp::kEraseBlockBytes - 1) / isp::kEraseBlockBytes;
        // A series-7/8 main package goes as a header file, not as an FPGA image.
        const bool mainAsHeader = series78 && slot->resourceId == firmware::kMcResource;
        part.separateHeader =
            !mainAsHeader && slot->destination == isp::kDestFpga && slot->size >= isp::kFpgaHeaderBytes;
        part.powerCycle = NeedsPowerCycle(*slot, series78);
        parts.push_back(std::move(part));
    }
    return parts;
}
