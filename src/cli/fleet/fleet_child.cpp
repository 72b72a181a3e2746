#include "cli/fleet/fleet_child.h"

#include "base/program_directory.h"

std::vector<std::string> ChildArguments(const CliOptions& options, const std::string& serial, bool askParent) {
    std::vector<std::string> args{"kpxupdate", "update", "--child", "--json", "--device", serial};
    if (options.yes) args.push_back("--yes");
    if (askParent) args.push_back("--ask-parent");
    if (options.configure) args.push_back("--configure");
    if (!options.packagePath.empty()) args.insert(args.end(), {"--package", options.packagePath});
    if (!options.packageSha256.empty()) args.insert(args.end(), {"--sha256", options.packageSha256});
    if (!options.expectRelease.empty()) args.insert(args.end(), {"--expect-release", options.expectRelease});
    if (!options.imagesPath.empty()) args.insert(args.end(), {"--images", options.imagesPath});
    if (options.modules) args.insert(args.end(), {"--modules", *options.modules});
    if (options.roles) args.insert(args.end(), {"--roles", *options.roles});
    if (options.allowOlder) args.push_back("--allow-older");
    if (!options.powerCycleCommand.empty()) {
        args.insert(args.end(), {"--power-cycle-command", options.powerCycleCommand, "--power-cycle-timeout",
                                 std::to_string(options.powerCycleTimeoutSeconds)});
    }
    return args;
}

// The child writes JSON lines on stdout and its complaints on stderr. It
// reads its parent's answers on stdin when it asks its parent, else nothing
// (no terminal to share between several). It stands away from the
// terminal: the operator's Ctrl-C or hang-up reaches it only through the
// parent, once, and it outlives a parent that dies.
bool StartChild(const std::vector<std::string>& args, bool askParent, Subprocess& child) {
    ChildStart start;
    start.program = ProgramPath();
    if (start.program.empty()) start.program = "kpxupdate";
    start.args = args;
    start.input = askParent ? ChildInput::Pipe : ChildInput::Nothing;
    start.ties = ChildTies::StoppedByParent;
    return child.Start(start);
}
