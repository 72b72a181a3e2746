#pragma once
// The model rules, stated once for every layer. Model names are compared
// exactly and case-sensitively; the series test, the KPX-738 test and the
// model groups look for a substring.

#include <span>
#include <string_view>

namespace kpx::model {

constexpr std::string_view kMainModel = "KPX-630";  // the model with the full role set
constexpr std::string_view kKpx612 = "KPX-612";     // the one model with its own role text
constexpr std::string_view kKpx738 = "KPX-738";     // the series-7 model with a PX module
constexpr std::string_view kPdModels[] = {"KPX-655", "KPX-555"};

// Model groups choosing the series-7/8 header file (engine/model_groups.h);
// a text belongs to a group when it contains one of its members.
constexpr std::string_view kDpModelGroup[] = {"KPX-710", "KPX-738", "KPX-713", "KPX-723",
                                              "KPX-743", "KPX-753", "KPX-8"};
constexpr std::string_view kHdmiModelGroup[] = {"KPX-736", "KPX-714", "KPX-724", "KPX-744", "KPX-754"};

}  // namespace kpx::model

// Series 7 and 8 take their main package from a header file, carry no
// selectable roles and have no UX, UF or BF module.
inline bool IsSeries78Model(std::string_view name) {
    return name.find("KPX-7") != std::string_view::npos || name.find("KPX-8") != std::string_view::npos;
}

// The models with a Power Delivery controller (the PD module, the USB Type-C
// roles): the whole name is "KPX-655" or "KPX-555".
inline bool IsPdModel(std::string_view name) {
    for (std::string_view model : kpx::model::kPdModels)
        if (name == model) return true;
    return false;
}

// The model with a PX module: the name contains "KPX-738".
inline bool IsKpx738Model(std::string_view name) { return name.find(kpx::model::kKpx738) != std::string_view::npos; }

inline bool IsMainModel(std::string_view name) { return name == kpx::model::kMainModel; }

// The DP and HDMI model groups of series 7 and 8: a model belongs to a group
// when it contains one of the group's texts (case-sensitive); DP is tested
// first.
enum class ModelGroup { None, Dp, Hdmi };

inline bool InModelGroup(std::string_view model, ModelGroup group) {
    const auto contains = [model](std::span<const std::string_view> members) {
        for (std::string_view member : members)
            if (model.find(member) != std::string_view::npos) return true;
        return false;
    };
    if (group == ModelGroup::Dp) return contains(kpx::model::kDpModelGroup);
    if (group == ModelGroup::Hdmi) return contains(kpx::model::kHdmiModelGroup);
    return false;
}

// The first group (DP before HDMI) the model belongs to; None for neither.
inline ModelGroup ModelGroupOf(std::string_view model) {
    if (InModelGroup(model, ModelGroup::Dp)) return ModelGroup::Dp;
    if (InModelGroup(model, ModelGroup::Hdmi)) return ModelGroup::Hdmi;
    return ModelGroup::None;
}
