#include "firmware/role_catalogue.h"

#include <algorithm>
#include <iterator>

#include "base/model_names.h"

namespace {

bool ModelMayCarry(ModelRule rule, std::string_view model) {
    const bool typeC = model == "KPX-655" || model == "KPX-555";
    switch (rule) {
        case ModelRule::A: return !typeC && !IsSeries78Model(model);
        case ModelRule::B: return model == kMainModel;
        case ModelRule::C: return typeC;
    }
    return false;
}

}  // namespace

RoleDescriptionResult RoleDescription(RoleCode code, std::string_view modelName) {
    for (const RoleEntry& entry : kRoleCatalogue) {
        if (entry.code != code) continue;
        const bool variant = entry.textOnKpx612 && modelName == "KPX-612";
        return {variant ? entry.textOnKpx612 : entry.text, ModelMayCarry(entry.rule, modelName)};
    }
    return {"", false};
}

bool IsDefaultChecked(RoleCode code, std::string_view modelName) {
    if (modelName != kMainModel) return true;
    return std::find(std::begin(kDefaultCheckedRoles), std::end(kDefaultCheckedRoles), code) !=
           std::end(kDefaultCheckedRoles);
}
