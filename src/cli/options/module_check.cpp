/*
 * Turns the end reading of an update into one complaint per required module that is not current,
 * in plan order. It tells a module without a version from one with an older version.
 */
#include "cli/options/module_check.h"

#include "session/job_outcome.h"

std::vector<std::string> ModulesLeftBehind(const JobOutcome& outcome, const std::vector<bool>& required) {
    std::vector<std::string> lines;
    for (size_t row = 0; row < outcome.modules.size(); ++row) {
        const ModuleOutcome& module = outcome.modules[row];
        // A row past the end of `required` counts as not required, so a short vector skips modules
        // and is never read out of range.
        if (row >= required.size() || !required[row] || module.current) continue;
        if (module.after.empty())
            lines.push_back("module " + module.module + " could not be read: " +
                            (module.afterError.empty() ? std::string("it was not read") : module.afterError));
        else
            lines.push_back("module " + module.module + " reads " + module.after + ", older than its new image " +
                            module.planned);
    }
    return lines;
}
