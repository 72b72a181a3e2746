#pragma once
// The DP and HDMI model groups of series 7 and 8 (base/model_names.h): which
// header file a model takes its main package from.

#include <span>
#include <string_view>

#include "base/model_names.h"
#include "session/wizard_session.h"

struct ModelGroupEntry {
    ModelGroup group;
    std::span<const std::string_view> texts;
    const char* headerFileName;
};

inline constexpr ModelGroupEntry kModelGroups[] = {
    {ModelGroup::Dp, kpx::model::kDpModelGroup, WizardSession::dpHeaderFileName},
    {ModelGroup::Hdmi, kpx::model::kHdmiModelGroup, WizardSession::hdmiHeaderFileName},
};

// The group's header file name; null for None.
const char* HeaderFileNameOf(ModelGroup group);
