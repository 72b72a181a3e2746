#include "engine/model_groups.h"

bool InModelGroup(std::string_view text, ModelGroup group) {
    for (const ModelGroupEntry& entry : kModelGroups) {
        if (entry.group != group) continue;
        for (std::string_view member : entry.texts)
            if (text.find(member) != std::string_view::npos) return true;
    }
    return false;
}

ModelGroup ModelGroupOf(std::string_view text) {
    for (const ModelGroupEntry& entry : kModelGroups)
        if (InModelGroup(text, entry.group)) return entry.group;
    return ModelGroup::None;
}

const char* HeaderFileNameOf(ModelGroup group) {
    for (const ModelGroupEntry& entry : kModelGroups)
        if (entry.group == group) return entry.headerFileName;
    return nullptr;
}
