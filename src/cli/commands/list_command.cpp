// kpxupdate list: the attached instruments as the device list page sees them.

#include <cstdio>
#include <string>
#include <vector>

#include "base/printable_text.h"
#include "cli/terminal/cli_output.h"
#include "cli/terminal/cli_prompter.h"
#include "cli/commands/commands.h"
#include "cli/choice/device_choice.h"
#include "cli/terminal/exit_status.h"
#include "cli/choice/port_choice.h"
#include "cli/choice/wizard_road.h"
#include "pages/device_list_page_logic.h"
#include "session/release_at_exit.h"

// Scans for instruments and reports each one the scan hands back, whatever its state, then
// releases what the session holds. JSON lines are written inside the loop, while table rows wait
// for its end so that they are formatted together. A failed scan returns its own exit status, but
// one that finds nothing still counts as success.
int RunList(const CliOptions& options) {
    CliPrompter prompter({false, false, options.json});
    ScopedPrompter usePrompter(prompter);
    std::vector<ListedDevice> devices;
    if (const RoadStep step = ScanInstruments(options.packagePath, devices); !step.ok) return step.exitStatus;
    std::vector<std::vector<std::string>> rows;
    for (const ListedDevice& device : devices) {
        if (options.json) {
            EmitJsonLine({{"type", "device"},
                          {"label", device.label},
                          {"serial", device.instrument.serial},
                          {"state", ListStateName(device.state)},
                          {"port", device.instrument.port}});
        } else {
            // Only the table passes serial and port through PrintableText and shows a missing port
            // as "-"; the JSON line carries both as they are.
            rows.push_back(
                {PrintableText(device.instrument.serial), ListStateName(device.state), device.instrument.port.empty() ? "-" : PrintableText(device.instrument.port), device.label});
        }
    }
    if (!options.json) {
        // With --json an empty scan writes no line at all.
        if (rows.empty())
            std::printf("No KPX devices found.\n");
        else
            std::fputs(FormatTable({"serial", "state", "port", "label"}, rows).c_str(), stdout);
    }
    ReleaseAtExit();
    return kExitSuccess;
}
