/*
 * Finds a group's header file name in kModelGroups, first match winning.
 */
#include "engine/model_groups.h"

const char* HeaderFileNameOf(ModelGroup group) {
    for (const ModelGroupEntry& entry : kModelGroups)
        if (entry.group == group) return entry.headerFileName;
    return nullptr;
}
