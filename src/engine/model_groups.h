#pragma once
// The DP and HDMI model groups of series 7 and 8: which header file a model
// takes its main package from, and some texts of the modules page. A label
// or model text belongs to a group when it contains one of the group's
// texts (case-sensitive); DP is tested first.

#include <span>
#include <string_view>

#include "base/model_names.h"
#include "session/wizard_session.h"

enum class ModelGroup { None, Dp, Hdmi };

struct ModelGroupEntry {
    ModelGroup group;
    std::span<const std::string_view> texts;
    const char* headerFileName;
};

inline constexpr ModelGroupEntry kModelGroups[] = {
    {ModelGroup::Dp, kpx::model::kDpModelGroup, WizardSession::dpHeaderFileName},
    {ModelGroup::Hdmi, kpx::model::kHdmiModelGroup, WizardSession::hdmiHeaderFileName},
};

bool InModelGroup(std::string_view text, ModelGroup group);
// The first group (DP before HDMI) the text belongs to; None for neither.
ModelGroup ModelGroupOf(std::string_view text);
// The group's header file name; null for None.
const char* HeaderFileNameOf(ModelGroup group);
