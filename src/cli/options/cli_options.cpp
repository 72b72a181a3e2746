/*
 * Turns the arguments into a CliOptions and decides whether the run goes on or ends at once with
 * an exit status. DefineCli builds the CLI11 table with each option bound to a field of
 * CliOptions, so parsing writes straight into the caller's object, which must outlive the table.
 * The same table yields the help pages and the generated documents. ParseCliOptions deals with
 * help spellings, document requests and unknown commands before CLI11 parses, and afterwards
 * checks the rules that span several options.
 */
#include "cli/options/cli_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "cli/options/cli_docs.h"
#include "cli/terminal/cli_output.h"
#include "cli/options/closest_name.h"
#include "cli/terminal/exit_status.h"
#include "cli/options/help_platform.h"
#include "cli/options/power_cycle_program.h"
#include "firmware/role_catalogue.h"
#include "pages/roles_page_logic.h"
#include "base/format.h"
#include "base/help_ask.h"
#include "base/sha256.h"

#ifndef KPX_VERSION
// Must be a string literal, since DefineCli joins it to the program name at compile time.
#define KPX_VERSION "unknown"
#endif

namespace {

// Opens the program's help page and the Markdown reference alike.
constexpr char kDescription[] =
    "kpxupdate updates the firmware and the device roles of KPX instruments without a display,\n"
    "with the same rules and texts as the KPX Configuration Utility.";

// The line breaks matter beyond the layout: the Markdown reference compares the Windows footer
// with the POSIX one line by line.
constexpr char kFooter[] =
    "\nExit status: 0 success, 1 failure, 2 usage error or no instrument named among several, 3 nothing\n"
    "failed but not every instrument was updated or read (passed over, absent, fewer than --expect).\n"
    "Environment: KPX_SIMULATOR=KPX-630@A1B2C3D4,... or a profile file puts the program on simulated\n"
    "instruments (KPX_SIM_TIME=virtual: no waiting; KPX_SIM_STATE=DIR: they keep their flash between\n"
    "runs; KPX_SIMULATOR=replay:FILE answers from a recording that KPX_USB_RECORD=FILE made).\n";

// After the footer, what the build's platform does, then kExamples.
constexpr char kExamples[] =
    "\nExamples:\n"
    "  kpxupdate list\n"
    "  kpxupdate plan --device A1B2C3D4\n"
    "  kpxupdate update --device A1B2C3D4 --yes\n"
    "  kpxupdate update --all --yes --json\n"
    "  kpxupdate export KPX-630 --roles 4,11,5,8 -o kpx630.rbf\n";

// An empty value is what a script passes for an unset variable ("$PKG"):
// taking it as "no value, use the default" would run with the built-in
// package or the default model where the script meant a file of its own.
const CLI::Validator kNotEmpty(
    [](std::string& value) { return value.empty() ? std::string("the value is empty") : std::string(); }, "",
    "NOT_EMPTY");

// CLI11 reads " 5" and "5x" as 5 and "0x10" as 16; a script's mistake
// should stop the run, not become some number of seconds.
CLI::Validator PlainNumber(const std::string& unit) {
    // A CLI11 check returns an empty string to accept and a message to refuse. `90` passes; `+90`,
    // `1.5` and an empty value do not. The unit is captured by value because the validator
    // outlives this call. Limits on the size are left to a separate Range check.
    return CLI::Validator(
        [unit](std::string& value) {
            return !value.empty() && value.find_first_not_of("0123456789") == std::string::npos
                       ? std::string()
                       : "expected a whole number of " + unit + ", digits only";
        },
        "", "PLAIN_NUMBER");
}

// Several commands bind the same field. They cannot get in each other's way, because a run accepts
// exactly one command.
void AddJson(CLI::App& command, CliOptions& options) {
    command.add_flag("--json", options.json, "One JSON object per line on stdout");
}

void AddPackage(CLI::App& command, CliOptions& options) {
    command.add_option("--package", options.packagePath, "Main package file to use instead of the built-in one")
        ->option_text("FILE")
        ->check(kNotEmpty);
}

// A digest a site copied from its own list: anything but 64 hex digits is
// a slip, stopped before anything is read.
const CLI::Validator kSha256Hex(
    [](std::string& value) {
        // The digest is decoded only to learn whether it can be; the option keeps the text as it
        // was typed.
        Sha256Digest digest{};
        return Sha256FromHex(value, digest) ? std::string() : std::string("expected 64 hex digits");
    },
    "", "SHA256");

// That --sha256 needs --package is a rule between two options, so ParseCliOptions checks it after
// parsing.
void AddPin(CLI::App& command, CliOptions& options) {
    command.add_option("--sha256", options.packageSha256, "The SHA-256 the --package file must have; another is refused")
        ->option_text("HEX")
        ->check(kSha256Hex);
}

void AddExpectRelease(CLI::App& command, CliOptions& options) {
    command
        .add_option("--expect-release", options.expectRelease,
                    "Refuse an image store of any other release (images shows the release)")
        ->option_text("RELEASE")
        ->check(kNotEmpty);
}

// Parsing only stores the path; main hands it to the image store before it runs the command.
void AddImages(CLI::App& command, CliOptions& options) {
    command
        .add_option("--images", options.imagesPath,
                    "Image store to load instead of the program's own (also KPX_IMAGES); checked as that one is")
        ->option_text("FILE")
        ->check(kNotEmpty);
}

void AddDevice(CLI::App& command, CliOptions& options, bool several) {
    CLI::Option* device =
        command
            .add_option("--device", options.devices,
                        several ? "Instrument by label or serial; repeat for several" : "Instrument by label or serial")
            ->option_text("LABEL|SERIAL")
            ->check(kNotEmpty);
    // The option fills a vector, for which CLI11 by default accepts many values. One value and the
    // Throw policy make a repeated --device a usage error instead of a second entry.
    if (!several) device->expected(1)->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

void AddPort(CLI::App& command, CliOptions& options, bool several) {
    CLI::Option* port =
        command
            .add_option("--port", options.ports,
                        several ? "Instrument by the physical port it sits in, as list shows it; repeat for several"
                                : "Instrument by the physical port it sits in, as list shows it")
            ->option_text("PATH")
            ->check(kNotEmpty);
    // One port, given once, for the same reason as with --device.
    if (!several) port->expected(1)->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

void AddRoles(CLI::App& command, CliOptions& options, const char* description) {
    // The field can stay unset, which RoleCountAllowed tells apart from a list that was given. The
    // description is a parameter because update and export use the roles differently.
    command.add_option("--roles", options.roles, description)->option_text("4,11,5,8")->check(kNotEmpty);
}

// The long options, without dashes, of the program and of the command
// given: the names an unknown option may be a slip of.
std::vector<std::string> LongOptionNames(const CLI::App& app) {
    // Without a filter, get_subcommands returns only the commands parsed so far. A slip is
    // therefore compared with options that the given command accepts, not with those of another
    // command.
    std::vector<std::string> names;
    std::vector<const CLI::App*> scopes = {&app};
    for (const CLI::App* command : app.get_subcommands()) scopes.push_back(command);
    for (const CLI::App* scope : scopes)
        for (const CLI::Option* option : scope->get_options()) {
            if (option->get_group().empty()) continue;  // internal, never offered
            for (const std::string& name : option->get_lnames()) names.push_back(name);
        }
    return names;
}

// "--yse" for "--yes", as unknown commands get: empty when no argument
// left over is a long option close to a known one.
std::string OptionSuggestion(const CLI::App& app) {
    // remaining(true) also gathers what the command itself left over, not just the program's own
    // leftovers.
    const std::vector<std::string> names = LongOptionNames(app);
    for (const std::string& argument : app.remaining(true)) {
        // The length test drops a bare `--`; short options and plain words are not compared.
        if (argument.size() < 3 || argument.compare(0, 2, "--") != 0) continue;
        // Cuts off both the dashes and a value: `--yse=1` has its equals sign at 5, so 3
        // characters from 2 on give `yse`. Without an equals sign the count is still larger than
        // any argument, and the rest is taken whole.
        const std::string typed = argument.substr(2, argument.find('=') - 2);
        const std::string closest = ClosestName(typed, names);
        if (!closest.empty()) return Format("unknown option --%s; did you mean --%s?", typed.c_str(), closest.c_str());
    }
    return {};
}

// The count is all that can be judged before an instrument is found; which
// roles its model may carry is checked before any question.
bool RoleCountAllowed(const CliOptions& options) {
    std::vector<std::string> items;
    // A list that does not split passes as well, since it has no count to judge.
    if (!options.roles || !SplitList(*options.roles, items)) return true;
    // Items are counted as typed, so a code given twice counts twice.
    return items.size() <= static_cast<size_t>(kpx::firmware::MaxRoles);
}

}  // namespace

// Splits at commas and trims spaces and tabs: `4, 11` gives "4" and "11". A blank item fails the
// whole list, as in `4,,5`, `4,` or an empty text. After a failure `items` holds what came before
// the blank one, so it is meant to be used only when the result is true.
bool SplitList(const std::string& text, std::vector<std::string>& items) {
    items.clear();
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const size_t first = item.find_first_not_of(" \t");
        if (first == std::string::npos) return false;
        item = item.substr(first, item.find_last_not_of(" \t") - first + 1);
        items.push_back(item);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

// The order of the calls is the order in the help pages and the generated documents. The platform
// changes texts only, never which commands or options exist; the Markdown writer relies on finding
// each command in both tables.
void DefineCli(CLI::App& app, CliOptions& options, HelpPlatform platform) {
    const PlatformHelpTexts platformTexts = HelpTexts(platform);
    app.description(kDescription);
    app.footer(std::string(kFooter) + platformTexts.logConfiguration + "\n" + platformTexts.history + "\n" + kExamples);
    app.set_version_flag("--version", "kpxupdate " KPX_VERSION);
    // Exactly one command per run; with none, CLI11 raises the RequiredError that ParseCliOptions
    // answers with the help.
    app.require_subcommand(1);
    // Lets an option the command does not know be tried at the program's level, as in `kpxupdate
    // list --version`. Commands inherit this when they are added, so it has to be set before the
    // first of them.
    app.fallthrough();

    CLI::App* list = app.add_subcommand("list", "List the attached instruments");
    AddJson(*list, options);

    CLI::App* images = app.add_subcommand("images", "Show the firmware images this program installs");
    AddPackage(*images, options);
    AddPin(*images, options);
    AddImages(*images, options);
    images->add_flag("--verify", options.verify,
                     "Check every image of the store against its SHA-256 digest (exit 1 when one differs)");
    AddJson(*images, options);

    CLI::App* roles = app.add_subcommand("roles", "Show the device roles a model may carry");
    // A name without dashes makes this a positional argument.
    roles->add_option("MODEL", options.model, "Model name (default KPX-630)")->check(kNotEmpty);
    AddPackage(*roles, options);
    AddImages(*roles, options);
    AddJson(*roles, options);

    CLI::App* plan = app.add_subcommand("plan", "Show which modules an update would install");
    // plan takes one instrument by name or port; for more there is --all.
    AddDevice(*plan, options, false);
    AddPort(*plan, options, false);
    plan->add_flag("--all", options.all, "Every instrument attached, one after the other");
    AddPackage(*plan, options);
    AddPin(*plan, options);
    AddImages(*plan, options);
    AddExpectRelease(*plan, options);
    AddJson(*plan, options);

    CLI::App* update = app.add_subcommand("update", "Update an instrument (or several, one process each)");
    // Here both options may be repeated: main sends more than one device or port to RunUpdateAll.
    AddDevice(*update, options, true);
    AddPort(*update, options, true);
    update->add_flag("--all", options.all, "Every usable instrument, in parallel");
    // The two checks cover different slips: `0x10` would be 16 and within the range but is not
    // plain digits, while `0` is plain digits but below 1. Keeping 0 out also lets ParseCliOptions
    // take `expect > 0` as a sign that the option was given.
    update
        ->add_option("--expect", options.expect,
                     "With --all or several instruments: fewer than N found fails the run (exit 3)")
        ->option_text("N")
        ->check(PlainNumber("instruments"))
        ->check(CLI::Range(1, 10000));
    AddPackage(*update, options);
    AddPin(*update, options);
    AddImages(*update, options);
    AddExpectRelease(*update, options);
    // Kept as text; apart from the test for an empty value, no module name is judged while
    // parsing.
    update->add_option("--modules", options.modules, "Modules to install instead of the plan's choice; none: no module")
        ->option_text("UX,UF,BF,PD,PX,MC|none")
        ->check(kNotEmpty);
    AddRoles(*update, options, "Device roles to install, by code (at most 4); implies --configure");
    update->add_flag("--configure", options.configure, "Change device configuration (install the chosen roles)");
    update->add_flag("--yes", options.yes,
                     "Confirm every question (bootloader update, power cycles: nothing is power-cycled then)");
    update->add_option("--power-cycle-command", options.powerCycleCommand, platformTexts.powerCycleCommand)
        ->option_text("CMD")
        ->check(kNotEmpty);
    // The default named in the text is not set here, so it has to agree with the value the field
    // starts with.
    update
        ->add_option("--power-cycle-timeout", options.powerCycleTimeoutSeconds,
                     "Seconds the power-cycle command may take (default 120)")
        ->option_text("SECONDS")
        ->check(PlainNumber("seconds"))
        ->check(CLI::Range(1, 3600));
    update->add_flag("--allow-older", options.allowOlder,
                     "Write a module named in --modules even where the instrument runs a newer version (roll back)");
    update->add_flag("--check-power-map", options.checkPowerMap,
                     "With --all and --power-cycle-command: cycle each port once, idle, and write nothing unless "
                     "each command restarted its own instrument and no other");
    AddJson(*update, options);
    // The empty group keeps both flags out of the help, the generated documents and the
    // suggestions, yet they parse like the others. With --child set, main skips the relayed child
    // process and runs the update itself.
    update->add_flag("--child", options.child)->group("");
    update->add_flag("--ask-parent", options.askParent)->group("");

    CLI::App* exportCommand = app.add_subcommand("export", "Write the main package built from a model's roles");
    // `export` is a C++ keyword, hence the longer variable name.
    exportCommand->add_option("MODEL", options.model, "Model name (default KPX-630)")->check(kNotEmpty);
    exportCommand->add_option("-o,--output", options.output, "File to write (default: the wizard's proposed name)")
        ->option_text("FILE")
        ->check(kNotEmpty);
    AddRoles(*exportCommand, options, "Device roles the package carries, by code (at most 4)");
    AddPackage(*exportCommand, options);
    AddPin(*exportCommand, options);
    AddImages(*exportCommand, options);
    AddJson(*exportCommand, options);

    CLI::App* history = app.add_subcommand("history", "List the updates in the history, unfinished ones included");
    AddDevice(*history, options, false);
    history
        ->add_option("--since", options.since,
                     "Only what is new since a collection: the cursor its --json output ended with (or an "
                     "update's historyId)")
        ->option_text("CURSOR")
        ->check(kNotEmpty);
    AddJson(*history, options);

    CLI::App* doctor = app.add_subcommand("doctor", "Say what stands between this user and an instrument");
    doctor
        ->add_option("--power-cycle-command", options.powerCycleCommand,
                     "Check that the power-cycle command's program can be found and run")
        ->option_text("CMD")
        ->check(kNotEmpty);
    // The command it depends on is required by a check after parsing, not by the table.
    doctor->add_flag("--power-map", options.powerMap,
                     "With --power-cycle-command: cycle each idle instrument's port once and show which "
                     "instrument went away and came back (fails unless each port restarted its own alone)");
    doctor->add_option("--bundle", options.bundle, "Write a support bundle (doctor, list, plans with USB recordings)")
        ->option_text("FILE.tar.gz")
        ->check(kNotEmpty);
    AddJson(*doctor, options);
}

// The program's page comes first, then one for each command in the order of definition. Nothing is
// parsed, so `unused` only gives the bindings something to point at.
std::vector<std::string> HelpPages(HelpPlatform platform) {
    CliOptions unused;
    CLI::App app(kDescription, "kpxupdate");
    DefineCli(app, unused, platform);
    std::vector<std::string> pages = {app.help()};
    for (const CLI::App* command : app.get_subcommands([](CLI::App*) { return true; }))
        pages.push_back(command->help());
    return pages;
}

// With `run` true the options passed every check here and main goes on. With `run` false main
// returns the exit status at once, which is success for help, the version and a generated
// document; the options may then be partly filled.
CliParseResult ParseCliOptions(int argc, const char* const* argv, CliOptions& options) {
    // The pointers are copied so that single arguments can be replaced; the strings themselves are
    // not, so the caller's must last until parsing is done. The loop starts at 1 because entry 0
    // is the program's name.
    std::vector<const char*> arguments(argv, argv + argc);
    for (size_t i = 1; i < arguments.size(); ++i)
        if (AsksForHelpTheWindowsWay(arguments[i])) arguments[i] = "--help";
    // From here on argv means the rewritten copy. Replacing does not change the number of entries,
    // so argc still fits.
    argv = arguments.data();
    CLI::App app(kDescription, "kpxupdate");
    DefineCli(app, options, BuiltHelpPlatform());
    // The build writes the manual page, the shell completion and the
    // reference in docs/ from the option table itself, as each platform's
    // build describes it.
    if (argc == 3 && std::string(argv[1]) == kGenerateDocOption) {
        // Both tables bind to the same throwaway object, since they are described and never
        // parsed. This happens before app.parse because the option is not in the table and CLI11
        // would refuse it.
        CliOptions unused;
        CLI::App posix(kDescription, "kpxupdate");
        CLI::App windows(kDescription, "kpxupdate");
        DefineCli(posix, unused, HelpPlatform::Posix);
        DefineCli(windows, unused, HelpPlatform::Windows);
        std::string text;
        if (!GenerateCliDoc({posix, windows}, argv[2], text)) return {false, kExitUsage};
        // fputs adds no newline; each generated text ends with its own.
        std::fputs(text.c_str(), stdout);
        return {false, kExitSuccess};
    }
    // --json asks for errors as JSON lines from the first one on, usage
    // errors included.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--json") SetJsonErrors(true);
    // An unknown command would otherwise read "A subcommand is required".
    if (argc > 1 && argv[1][0] != '-') {
        // Only the first argument is examined, and only when it does not start with a hyphen; a
        // command that follows an option is left to CLI11. An empty first argument is reported
        // here as unknown too.
        std::vector<std::string> names;
        for (const CLI::App* command : app.get_subcommands([](CLI::App*) { return true; }))
            names.push_back(command->get_name());
        if (std::find(names.begin(), names.end(), argv[1]) == names.end()) {
            const std::string closest = ClosestName(argv[1], names);
            std::string known;
            // The known commands are listed in any case, so the message helps even when no name is
            // close.
            for (const std::string& name : names) known += (known.empty() ? "" : ", ") + name;
            PrintError("unknown command \"" + std::string(argv[1]) + "\"" +
                       (closest.empty() ? "" : "; did you mean \"" + closest + "\"?") + " Commands: " + known);
            return {false, kExitUsage};
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
            // CLI11 raises ExtrasError for arguments it could not place. Its own message is
            // replaced only when a close name was found; otherwise the general report below
            // handles it.
            if (const std::string suggestion = OptionSuggestion(app); !suggestion.empty()) {
                PrintError(suggestion);
                return {false, kExitUsage};
            }
        }
        // No command at all: the usage says what there is to run.
        if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr && app.get_subcommands().empty()) {
            // The help goes to stderr here because this is an error; help that was asked for goes
            // to stdout.
            std::cerr << app.help();
            PrintError("a command is required");
            return {false, kExitUsage};
        }
        // Help and version are "errors" of exit code 0 to CLI11.
        const int code = app.exit(error, std::cout, std::cerr);
        // app.exit has printed the plain text by now; with --json the error follows as an object
        // as well.
        if (code != 0 && JsonErrors()) EmitJsonLine({{"type", "error"}, {"text", error.what()}});
        // CLI11 has a separate code for each kind of error; scripts get one usage status for them
        // all.
        return {false, code == 0 ? kExitSuccess : kExitUsage};
    }

    // The names must match those in DefineCli, because get_subcommand throws for one it does not
    // know. A command left out here would not be recorded in `options.command`.
    const std::pair<const char*, CliCommand> commands[] = {
        {"list", CliCommand::List},     {"images", CliCommand::Images},   {"roles", CliCommand::Roles},
        {"plan", CliCommand::Plan},     {"update", CliCommand::Update},   {"export", CliCommand::Export},
        {"doctor", CliCommand::Doctor}, {"history", CliCommand::History},
    };
    for (const auto& [name, kind] : commands) {
        if (app.get_subcommand(name)->parsed()) options.command = kind;
    }
    // Covers --device only; update --all together with --port is caught by the --port rule further
    // down.
    if (options.command == CliCommand::Update && options.all && !options.devices.empty()) {
        PrintError("--all and --device exclude each other");
        return {false, kExitUsage};
    }
    if (options.command == CliCommand::Plan && options.all && (!options.devices.empty() || !options.ports.empty())) {
        PrintError("--all excludes --device and --port");
        return {false, kExitUsage};
    }
    // One named instrument is no fleet: `--expect 2` with a single --device is refused, with two
    // it is accepted.
    if (options.expect > 0 && !options.all && options.devices.size() < 2 && options.ports.size() < 2) {
        PrintError("--expect counts the instruments of --all or of several --device or --port options");
        return {false, kExitUsage};
    }
    // Applies to each command that takes --port: the instruments are named by port or by label and
    // serial, not by a mix.
    if (!options.ports.empty() && (options.all || !options.devices.empty())) {
        PrintError("--port excludes --device and --all");
        return {false, kExitUsage};
    }
    // Without this the run would look pinned while the digest had no file to be compared with.
    if (!options.packageSha256.empty() && options.packagePath.empty()) {
        PrintError("--sha256 pins the file of --package, and none is given");
        return {false, kExitUsage};
    }
    // Both partners are required: --all supplies the instruments and the command does the cycling.
    if (options.checkPowerMap && (!options.all || options.powerCycleCommand.empty())) {
        PrintError("--check-power-map proves the power map of --all: it needs --all and --power-cycle-command");
        return {false, kExitUsage};
    }
    if (options.powerMap && options.powerCycleCommand.empty()) {
        PrintError("--power-map cycles each port through the bench's command: it needs --power-cycle-command");
        return {false, kExitUsage};
    }
    if (!RoleCountAllowed(options)) {
        PrintError("--roles: " + Format(kMaxRolesFormat, kpx::firmware::MaxRoles));
        return {false, kExitUsage};
    }
    // kNotEmpty refuses only a value of no characters at all, so a command of nothing but spaces
    // or tabs gets this far.
    if (!options.powerCycleCommand.empty() && options.powerCycleCommand.find_first_not_of(" \t") == std::string::npos) {
        PrintError("--power-cycle-command: the command is empty");
        return {false, kExitUsage};
    }
    // Found before the job writes anything; doctor reports it instead.
    if (std::string reason; options.command == CliCommand::Update && !options.powerCycleCommand.empty() &&
                            !PowerCycleProgramFound(options.powerCycleCommand, reason)) {
        PrintError("--power-cycle-command: " + reason);
        return {false, kExitUsage};
    }
    // main looks at the status only when `run` is false, so here it merely completes the result.
    return {true, kExitSuccess};
}
