#include "engine/module_plan.h"

#include "base/text_pane.h"
#include "firmware/check_list.h"
#include "firmware/image_slot.h"

InstalledVersion ReadInstalledVersion(const ImageSlot&, const EndpointPair&) { return {"Cannot read version", true, true}; }

std::vector<ModulePlanRow> BuildModulePlan(CheckList& list) {
    list.Clear();
    return {};
}

bool ReportInstalledConfiguration(TextPane&) { return false; }
