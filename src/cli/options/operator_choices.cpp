/*
 * Applies choices given as text to the lists that the pages fill. Both Apply functions first look
 * up each request and only then set the check marks, so a refused choice leaves the list as it
 * was, with the reason in `error`. ParseRoleCodes comes before ApplyRoleChoice and turns the text
 * into codes.
 */
#include "cli/options/operator_choices.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "cli/options/cli_options.h"
#include "cli/terminal/upper_case.h"
#include "firmware/check_list.h"
#include "firmware/role_tree.h"

namespace {

// The plan calls the main package of series 7 and 8 "Main".
bool RowNamed(const std::string& rowName, const std::string& wanted) {
    const std::string row = UpperCase(rowName);
    return row == wanted || (row == "MAIN" && wanted == "MC");
}

std::string RowNames(const CheckList& list) {
    std::string names;
    for (int row = 0; row < list.RowCount(); ++row) names += (row ? ", " : "") + list.RowText(row, 0);
    return names.empty() ? "none" : names;
}

std::string OfferedRoles(const RoleTree& tree) {
    std::string codes;
    for (int i = 0; i < tree.ItemCount(); ++i) {
        const RoleItem* item = tree.Item(i);
        if (item) codes += (codes.empty() ? "" : ", ") + std::to_string(RoleCodeOf(item->idWord));
    }
    return codes.empty() ? "none" : codes;
}

}  // namespace

bool ApplyModuleChoice(const std::vector<std::string>& names, CheckList& list, std::string& error) {
    // Marks are collected here first, because a later name may still be refused. A name given
    // twice just sets the same mark again.
    std::vector<bool> wanted(static_cast<size_t>(list.RowCount()), false);
    for (const std::string& name : names) {
        const std::string upper = UpperCase(name);
        bool found = false;
        for (int row = 0; row < list.RowCount(); ++row) {
            if (!RowNamed(list.RowText(row, 0), upper)) continue;
            wanted[static_cast<size_t>(row)] = true;
            found = true;
        }
        if (!found) {
            error = "module " + name + " is not offered for this instrument (its modules: " + RowNames(list) + ")";
            return false;
        }
    }
    // Rows that were not named are unchecked, whatever the plan proposed; an empty `names`
    // unchecks them all.
    for (int row = 0; row < list.RowCount(); ++row) list.SetChecked(row, wanted[static_cast<size_t>(row)]);
    return true;
}

bool ParseRoleCodes(const std::string& text, std::vector<RoleCode>& codes, std::string& error) {
    std::vector<std::string> items;
    // Cleared before anything can fail, so codes from an earlier call never remain. After a
    // refusal further on, `codes` still holds the items before the bad one.
    codes.clear();
    if (!SplitList(text, items)) {
        error = "--roles: expected role codes separated by commas, e.g. 4,11,5,8";
        return false;
    }
    for (const std::string& item : items) {
        char* end = nullptr;
        const long code = std::strtol(item.c_str(), &end, 10);
        // The three ways to fail: no digits at all, something after the digits ("4x" stops at the
        // x), or out of range. A number too big for long comes back as the largest long and fails
        // the range test as well.
        if (end == item.c_str() || *end != '\0' || code < 0 || code > 15) {
            error = "--roles: \"" + item + "\" is not a role code (0 to 15)";
            return false;
        }
        codes.push_back(static_cast<RoleCode>(code));
    }
    return true;
}

bool ApplyRoleChoice(const std::vector<RoleCode>& codes, RoleTree& tree, std::string& error) {
    for (const RoleCode code : codes) {
        bool offered = false;
        for (int i = 0; i < tree.ItemCount(); ++i) {
            const RoleItem* item = tree.Item(i);
            // The search runs over all items; an index without an item is skipped.
            if (item && RoleCodeOf(item->idWord) == code) offered = true;
        }
        if (!offered) {
            error = "role " + std::to_string(code) +
                    " is not offered for this model by the main package (offered: " + OfferedRoles(tree) + ")";
            return false;
        }
    }
    for (int i = 0; i < tree.ItemCount(); ++i) {
        const RoleItem* item = tree.Item(i);
        // Several items may carry the same role code, and all of them are checked. An index
        // without an item is unchecked.
        tree.SetChecked(i, item && std::find(codes.begin(), codes.end(), RoleCodeOf(item->idWord)) != codes.end());
    }
    return true;
}
