/*
 * Compares each required row of the plan with what the instrument's session reports now, and
 * handles a failed read before looking at the version, so an unreadable module is not called old.
 */
#include "cli/module_check.h"

#include "engine/module_plan.h"
#include "firmware/check_list.h"
#include "session/wizard_session.h"

// A `required` shorter than the plan counts as false for the rows past its end; a row without an
// image slot is passed over too.
std::vector<std::string> ModulesLeftBehind(const CheckList& plan, const std::vector<bool>& required) {
    std::vector<std::string> lines;
    for (int row = 0; row < plan.RowCount(); ++row) {
        const ImageSlot* slot = plan.RowSlot(row);
        if (static_cast<size_t>(row) >= required.size() || !required[static_cast<size_t>(row)] || !slot) continue;
        const std::string module = plan.RowText(row, 0);
        const InstalledVersion installed = ReadInstalledVersion(Session(), *slot);
        if (installed.failed)
            lines.push_back("module " + module + " could not be read: " + installed.text);
        else if (!installed.upToDate)
            lines.push_back("module " + module + " reads " + installed.text + ", older than its new image " +
                            plan.RowText(row, 1));
    }
    return lines;
}
