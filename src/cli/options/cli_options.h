#pragma once
// The command line of kpxupdate, parsed into one plain record.

#include <optional>
#include <string>
#include <vector>

#include "cli/options/help_platform.h"

enum class CliCommand { None, List, Images, Roles, Plan, Update, Export, Doctor, History };

struct CliOptions {
    CliCommand command = CliCommand::None;
    bool json = false;
    std::string packagePath;             // --package: main package file in place of the built-in one
    std::string imagesPath;              // --images: image store in place of the program's own
    std::string packageSha256;           // --sha256: the SHA-256 the --package file must have
    std::string expectRelease;           // --expect-release: the release the image store must be
    bool verify = false;                 // images --verify: every image checked against its digest
    std::vector<std::string> devices;    // --device, label or serial; several for update
    std::vector<std::string> ports;      // --port, physical port path ("1-4.2"); several for update
    bool all = false;                    // update --all, plan --all
    int expect = 0;                      // update --expect: fewer instruments found is a failure; 0: none given
    std::string since;                   // history --since: only the updates after the one with this id
    std::optional<std::string> modules;  // --modules UX,UF,...: the module choice in place of the plan's
    std::optional<std::string> roles;    // --roles 4,11,5,8: the role choice in place of the page's
    bool configure = false;              // --configure: "Change device configuration"
    bool yes = false;                    // --yes: confirm every prompt
    std::string model;                   // roles / export: the model name
    std::string output;                  // export -o: the file to write
    bool child = false;                  // update run by update --all for one instrument
    bool askParent = false;              // such a child asks its parent (stdin/stdout) instead of a terminal
    std::string bundle;                  // doctor --bundle: the support bundle to write
    // update --power-cycle-command: run at each power-cycle instruction
    // instead of asking, within the time-out.
    std::string powerCycleCommand;
    int powerCycleTimeoutSeconds = 120;
    bool allowOlder = false;     // update --allow-older: a module named in --modules may go back to an older version
    bool checkPowerMap = false;  // update --all --check-power-map: prove the power map before writing anything
    bool powerMap = false;       // doctor --power-map: cycle each port once and show who restarted
};

struct CliParseResult {
    bool run = false;    // false: exit at once with exitStatus
    int exitStatus = 0;  // meaningful when run is false
};

// Parses argv. Help and version are printed here (exit 0); a usage error is
// printed on stderr (exit 2).
CliParseResult ParseCliOptions(int argc, const char* const* argv, CliOptions& options);

// The help of the program and of each command (--help) as the platform's
// build prints it.
std::vector<std::string> HelpPages(HelpPlatform platform);

// "UX,UF,BF" or "4,11,5,8" split at commas, blanks around items removed,
// empty items refused.
bool SplitList(const std::string& text, std::vector<std::string>& items);
