/*
 * Looks up, by linear search over constant tables, what a role is called on a model, whether the
 * model may carry it, and whether it starts checked. Nothing here keeps state, so the calls need
 * no order. NamedModels gathers the names from the same constants, and IsNamedModel builds that
 * list anew on each call.
 */
#include "firmware/role_catalogue.h"

#include <algorithm>
#include <iterator>
#include <span>

#include "base/model_names.h"

using namespace kpx;

namespace {

bool ModelMayCarry(ModelRule rule, std::string_view model) {
    const bool typeC = IsPdModel(model);
    switch (rule) {
        case ModelRule::A: return !typeC && !IsSeries78Model(model);
        case ModelRule::B: return IsMainModel(model);
        case ModelRule::C: return typeC;
    }
    // Reached only by a value outside the three enumerators; such a rule admits no model.
    return false;
}

}  // namespace

RoleDescriptionResult RoleDescription(RoleCode code, std::string_view modelName) {
    for (const RoleEntry& entry : firmware::kRoleCatalogue) {
        if (entry.code != code) continue;
        // Only code 2 has a second text, so only there does the KPX-612 read differently.
        const bool variant = entry.textOnKpx612 && modelName == kpx::model::kKpx612;
        return {variant ? entry.textOnKpx612 : entry.text, ModelMayCarry(entry.rule, modelName)};
    }
    return {"", false};
}

bool IsDefaultChecked(RoleCode code, std::string_view modelName) {
    // On any other model every code gives true, even one that RoleDescription does not allow.
    if (!IsMainModel(modelName)) return true;
    return std::find(std::begin(firmware::kDefaultCheckedRoles), std::end(firmware::kDefaultCheckedRoles), code) !=
           std::end(firmware::kDefaultCheckedRoles);
}

std::vector<std::string_view> NamedModels() {
    std::vector<std::string_view> names{model::kMainModel, model::kKpx612};
    names.insert(names.end(), std::begin(model::kPdModels), std::end(model::kPdModels));
    // Group members as long as a model name are models; "KPX-8" stands for
    // the whole series 8 and names none.
    for (const auto& group : {std::span<const std::string_view>(model::kDpModelGroup),
                              std::span<const std::string_view>(model::kHdmiModelGroup)})
        for (std::string_view member : group)
            if (member.size() == model::kMainModel.size()) names.push_back(member);
    return names;
}

bool IsNamedModel(std::string_view name) {
    const std::vector<std::string_view> names = NamedModels();
    return std::find(names.begin(), names.end(), name) != names.end();
}
