/*
 * Decides whether a package suits an instrument model by its header alone. CheckPackageForModel
 * first has CheckPackageBuilt refuse headers with implausible fields, then collects the role code
 * of each counted id word and compares the codes with the model group's list or, for older models,
 * with the role catalogue. When they do not fit, LooksLike runs the same data the other way round
 * to find whose package it may be. Neither check compares the size or the check word; those belong
 * to CheckPackageHeader.
 */
#include "firmware/package_match.h"

#include <algorithm>
#include <vector>

#include "base/format.h"
#include "base/little_endian.h"
#include "base/model_names.h"
#include "firmware/package_format.h"
#include "firmware/role_catalogue.h"

using namespace kpx;

namespace {

constexpr uint32_t kIdWordMark = 0xFF;

// The roles each series-7/8 model group's header file carries: the
// DisplayPort group's instruments take DisplayPort configurations, the HDMI
// group's HDMI ones; the combined HDMI and DisplayPort sink belongs to both.
struct GroupRoles {
    // The group is what InModelGroup tests a model against; the name and models serve only the
    // refusal text.
    ModelGroup group;
    const char* name;
    std::span<const std::string_view> models;
    std::vector<RoleCode> roles;
};

// Built on the first call and shared afterwards. The order matters to LooksLike, which reports the
// first group that fits.
const std::vector<GroupRoles>& Groups() {
    static const std::vector<GroupRoles> groups = {
        {ModelGroup::Dp, "DisplayPort", model::kDpModelGroup, {2, 3, 4, 6, 7, 11}},
        {ModelGroup::Hdmi, "HDMI", model::kHdmiModelGroup, {2, 5, 8}},
    };
    return groups;
}

// True for an empty `roles`, so callers rely on CheckPackageBuilt having refused a count of 0.
bool AllIn(const std::vector<RoleCode>& roles, const std::vector<RoleCode>& allowed) {
    return std::all_of(roles.begin(), roles.end(), [&](RoleCode code) {
        return std::find(allowed.begin(), allowed.end(), code) != allowed.end();
    });
}

// The separator goes in front of each item once there is text, so "2" and "5" become "2, 5".
std::string Join(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

std::string RolesText(const std::vector<RoleCode>& roles) {
    std::vector<std::string> items;
    for (const RoleCode code : roles) items.push_back(Format("%d", code));
    return Join(items);
}

// The older models that may carry every one of the roles.
std::vector<std::string> OlderModelsCarrying(const std::vector<RoleCode>& roles) {
    std::vector<std::string> models;
    for (const std::string_view name : NamedModels()) {
        if (IsSeries78Model(name)) continue;
        // Every role must be allowed here, which is stricter than the test that accepts a package
        // for an older model, where one is enough.
        const bool carries = std::all_of(roles.begin(), roles.end(),
                                         [&](RoleCode code) { return RoleDescription(code, name).allowed; });
        if (carries) models.emplace_back(name);
    }
    return models;
}

// Whose a package of these roles looks like, other than `model`'s.
std::string LooksLike(const std::vector<RoleCode>& roles, std::string_view model) {
    for (const GroupRoles& group : Groups()) {
        // Groups the model belongs to are skipped, since naming its own group would not explain a
        // refusal. Roles 2 and 5 offered to a model of the DisplayPort group alone thus give the
        // HDMI group.
        if (InModelGroup(model, group.group) || !AllIn(roles, group.roles)) continue;
        std::vector<std::string> members(group.models.begin(), group.models.end());
        return Format("it looks like the %s group's header file (%s)", group.name, Join(members).c_str());
    }
    // Reached only when no other group's list holds all the roles.
    const std::vector<std::string> older = OlderModelsCarrying(roles);
    if (!older.empty())
        return Format("its roles %s make it a package for series-6 models (%s)", RolesText(roles).c_str(),
                      Join(older).c_str());
    return Format("its roles %s are carried together by no instrument", RolesText(roles).c_str());
}

}  // namespace

bool CheckPackageBuilt(std::span<const uint8_t> header, std::string& reason) {
    if (header.size() < package::kHeaderSize) {
        reason = "it is shorter than a package header";
        return false;
    }
    const std::string lead = "its header is not one a package builder writes: ";
    const uint32_t words = ReadLe32(header, package::kHeaderWordsAt);
    if (words != package::kHeaderWordsWritten) {
        reason = lead + Format("it gives %u header words, a builder writes %u", words, package::kHeaderWordsWritten);
        return false;
    }
    const uint32_t version = ReadLe32(header, package::kVersionAt);
    // 0x00010203 passes; 0x01020304 leaves 1 after the shift and is refused.
    if (version >> 24 != 0) {
        reason = lead + Format("its version word 0x%08X is no version", version);
        return false;
    }
    const uint32_t count = ReadLe32(header, package::kCountAt);
    // The upper limit also keeps the callers' loops over the id words inside the table.
    if (count == 0 || count > package::kMaxComponents) {
        reason = lead + Format("it counts %u components", count);
        return false;
    }
    if (const uint32_t first = ReadLe32(header, package::kOffsetsAt); first != package::kFirstComponentOffset) {
        reason = lead + Format("its first component starts at 0x%X, not at 0x%X", first, package::kFirstComponentOffset);
        return false;
    }
    // Goes through all twenty slots, not just the counted ones, so that leftovers behind the count
    // are found.
    for (uint32_t i = 0; i < package::kMaxComponents; ++i) {
        const uint32_t offset = ReadLe32(header, package::kOffsetsAt + 4 * i);
        const ImageIdWord idWord = ReadLe32(header, package::kIdWordsAt + 4 * i);
        if (i >= count) {
            if (offset != 0 || idWord != 0) {
                reason = lead + Format("it counts %u components but lists component %u", count, i + 1);
                return false;
            }
            continue;
        }
        if (offset % 4 != 0) {
            reason = lead + Format("component %u starts at 0x%X, not at a word boundary", i + 1, offset);
            return false;
        }
        // The role is looked up with an empty model name because only its having a description
        // matters here; whether the model may carry it is decided in CheckPackageForModel.
        if (idWord >> 24 != kIdWordMark || RoleDescription(RoleCodeOf(idWord), "").text.empty()) {
            reason = lead + Format("component %u has the id word 0x%08X, which names no role", i + 1, idWord);
            return false;
        }
    }
    return true;
}

bool CheckPackageForModel(std::span<const uint8_t> package, std::string_view model, std::string& reason) {
    const std::span<const uint8_t> header = package.first(std::min(package.size(), package::kHeaderSize));
    if (!CheckPackageBuilt(header, reason)) return false;
    std::vector<RoleCode> roles;
    for (uint32_t i = 0; i < ReadLe32(header, package::kCountAt); ++i)
        roles.push_back(RoleCodeOf(ReadLe32(header, package::kIdWordsAt + 4 * i)));
    bool fits = false;
    if (IsSeries78Model(model)) {
        // One group's list has to hold all the roles: 3 and 5 together are refused, as 3 is only
        // in the DisplayPort list and 5 only in the HDMI list.
        for (const GroupRoles& group : Groups())
            if (InModelGroup(model, group.group) && AllIn(roles, group.roles)) fits = true;
    } else {
        // One allowed role is enough for an older model, even if the package also holds roles it
        // may not carry.
        fits = std::any_of(roles.begin(), roles.end(),
                           [&](RoleCode code) { return RoleDescription(code, model).allowed; });
    }
    if (fits) return true;
    reason = LooksLike(roles, model) + ", not one for " + std::string(model);
    return false;
}
