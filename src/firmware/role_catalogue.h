#pragma once
// Device roles: the FPGA configurations a main package carries, one per
// component, named by the RoleCode in the component's id word. Which models
// may carry which role, and which roles start checked.

#include <string>
#include <string_view>
#include <vector>

#include "firmware/image_id_word.h"

namespace kpx::firmware {

// A device carries at most this many roles.
constexpr int MaxRoles = 4;

}  // namespace kpx::firmware

// Who may carry a role. A: any model but "KPX-655", "KPX-555" and series 7
// and 8. B: exactly "KPX-630". C: exactly "KPX-655" or "KPX-555".
enum class ModelRule { A, B, C };

struct RoleEntry {
    RoleCode code;
    const char* text;
    ModelRule rule;
    const char* textOnKpx612;  // null: the same text on every model
};

namespace kpx::firmware {

constexpr RoleEntry kRoleCatalogue[] = {
    {2, "HDMI, DisplayPort (SST) Reference Sink", ModelRule::A, "HDMI, DisplayPort (SST), SPDIF Reference Sink"},
    {3, "DisplayPort Reference Source (MST \u2013 2 streams, HDCP 2.3)", ModelRule::B, nullptr},
    {4, "DisplayPort Reference Sink (SST, HDCP 2.3)", ModelRule::A, nullptr},
    {5, "HDMI Reference Sink (HDCP 2.3)", ModelRule::A, nullptr},
    {6, "DisplayPort Reference Source (MST \u2013 4 streams)", ModelRule::B, nullptr},
    {7, "DisplayPort Reference Sink (MST \u2013 4 streams)", ModelRule::B, nullptr},
    {8, "HDMI Reference Source (HDCP 2.3)", ModelRule::B, nullptr},
    {9, "USB Type-C Reference Sink", ModelRule::C, nullptr},
    {10, "USB Type-C Reference Source", ModelRule::C, nullptr},
    {11, "DisplayPort Reference Source (SST, HDCP 2.3)", ModelRule::B, nullptr},
};

}  // namespace kpx::firmware

namespace kpx::firmware {

// On the main model (base/model_names.h) only these roles start checked.
constexpr RoleCode kDefaultCheckedRoles[] = {11, 4, 5, 8};

}  // namespace kpx::firmware

struct RoleDescriptionResult {
    std::string text;  // empty for a code without text
    bool allowed;
};

// The role's text for that model, and whether the model may carry it. Codes
// without an entry (0, 1, 12..15) are never allowed.
RoleDescriptionResult RoleDescription(RoleCode code, std::string_view modelName);

// Whether the role starts checked on that model.
bool IsDefaultChecked(RoleCode code, std::string_view modelName);

// The model names the catalogue tells apart, for a front end that takes a
// model name from a script: those its rules and texts name ("KPX-630",
// "KPX-612", "KPX-655", "KPX-555"), then the series-7 models of the two
// model groups, which carry no role. A name is one of them exactly or none.
std::vector<std::string_view> NamedModels();
bool IsNamedModel(std::string_view name);
