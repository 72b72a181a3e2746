/*
 * Shows the rows of the modules and roles pages as text tables or as JSON lines, without changing
 * the choices in them. The table functions gather the rows first, because FormatTable takes them
 * all in one call; the JSON functions emit each row as they reach it.
 */
#include "cli/terminal/plan_output.h"

#include <cstdio>
#include <iterator>
#include <vector>

#include "cli/terminal/cli_output.h"
#include "engine/module_plan.h"
#include "firmware/plain_check_list.h"
#include "firmware/plain_role_tree.h"

void PrintModulePlan(const std::string& deviceLine, const PlainCheckList& modules) {
    std::printf("%s\n\n", deviceLine.c_str());
    std::vector<std::vector<std::string>> rows;
    for (const PlainCheckList::Row& row : modules.Rows()) {
        std::vector<std::string> cells{row.checked ? "[x]" : "[ ]"};
        cells.insert(cells.end(), row.texts.begin(), row.texts.end());
        rows.push_back(cells);
    }
    // The empty first title stands over the check marks, which are put in front of each row's
    // texts; without it the titles would sit one column too far left.
    std::vector<std::string> header{""};
    header.insert(header.end(), std::begin(kModulePlanColumns), std::end(kModulePlanColumns));
    std::fputs(FormatTable(header, rows).c_str(), stdout);
}

void EmitModulePlan(const PlainCheckList& modules) {
    for (const PlainCheckList::Row& row : modules.Rows()) {
        // A row may hold fewer than four texts. Missing ones become empty strings, so a row with
        // two still has the "existing" and "comment" keys.
        auto column = [&row](size_t index) { return index < row.texts.size() ? row.texts[index] : std::string(); };
        EmitJsonLine({{"type", "module"},
                      {"module", column(0)},
                      {"new", column(1)},
                      {"existing", column(2)},
                      {"comment", column(3)},
                      {"checked", row.checked}});
    }
}

void PrintRolePlan(const PlainRoleTree& roles) {
    if (roles.ItemCount() == 0) return;
    std::vector<std::vector<std::string>> roleRows;
    // An entry without an item has no role code: its cell stays blank here, while the JSON form
    // gives 0.
    for (const PlainRoleTree::Entry& entry : roles.Entries())
        roleRows.push_back({entry.checked ? "[x]" : "[ ]",
                            entry.item ? std::to_string(RoleCodeOf(entry.item->idWord)) : "", entry.text});
    std::printf("\nDevice roles ([x] = installed, or the model's default choice):\n");
    std::fputs(FormatTable({}, roleRows).c_str(), stdout);
}

void EmitRolePlan(const PlainRoleTree& roles) {
    for (const PlainRoleTree::Entry& entry : roles.Entries())
        EmitJsonLine({{"type", "role"},
                      {"code", entry.item ? RoleCodeOf(entry.item->idWord) : 0},
                      {"text", entry.text},
                      {"checked", entry.checked}});
}
