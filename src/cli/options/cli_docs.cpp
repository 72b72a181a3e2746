/*
 * Renders a CLI11 command table as roff, as a bash completion script or as Markdown.
 * GenerateCliDoc picks the writer by kind, and each writer walks the commands and their public
 * options in the order they were defined. The roff and bash writers use the POSIX table alone; the
 * Markdown writer sets the Windows table beside it and adds the wording that differs. The tables
 * are only read, and nothing is kept between calls.
 */
#include "cli/options/cli_docs.h"

#include "base/model_names.h"

#include <CLI/CLI.hpp>

#include <vector>

namespace {

// Options a person uses: the hidden ones (group "") are the program's own.
std::vector<const CLI::Option*> PublicOptions(const CLI::App& command) {
    // The pointers belong to the command and are valid as long as it is. The help option has a
    // visible group, so it is left out by pointer; the bash and Markdown writers add --help
    // themselves.
    std::vector<const CLI::Option*> options;
    for (const CLI::Option* option : command.get_options())
        if (!option->get_group().empty() && option != command.get_help_ptr()) options.push_back(option);
    return options;
}

// The filter that accepts everything is needed: without one, CLI11 returns only the commands
// parsed from a command line, and these tables are defined but never parsed.
std::vector<const CLI::App*> Commands(const CLI::App& app) {
    return app.get_subcommands([](const CLI::App*) { return true; });
}

// roff: a backslash is an escape, a hyphen would be a hyphenation point.
std::string Roff(const std::string& text) {
    // `--all` becomes `\-\-all`. One pass over the characters keeps an escape just written from
    // being escaped again.
    std::string out;
    for (const char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    return out;
}

// A positional goes by its bare name, such as MODEL. An option goes by its first long name, or by
// its first short one when it has no long name, so `-o,--output` gives --output. CLI11 keeps the
// names without dashes, which are put back here.
std::string OptionName(const CLI::Option& option) {
    if (!option.nonpositional()) return option.get_name();
    return option.get_lnames().empty() ? "-" + option.get_snames().front() : "--" + option.get_lnames().front();
}

// Every option of ours that takes a value names it (option_text); flags do not.
bool TakesValue(const CLI::Option& option) { return !option.get_option_text().empty(); }

// Literal words are set bold and words the user replaces italic. The font requests are added
// outside Roff(), which would turn their backslashes into printed text.
std::string ManCommands(const CLI::App& app) {
    std::string text = ".SH COMMANDS\n";
    for (const CLI::App* command : Commands(app)) {
        text += ".TP\n\\fB" + Roff(command->get_name()) + "\\fR";
        for (const CLI::Option* option : PublicOptions(*command)) {
            if (!option->nonpositional()) {
                text += " [\\fI" + Roff(option->get_name()) + "\\fR]";
                continue;
            }
            text += " [\\fB" + Roff(OptionName(*option)) + "\\fR";
            if (TakesValue(*option)) text += " \\fI" + Roff(option->get_option_text()) + "\\fR";
            text += "]";
        }
        // The full stop is added here, so descriptions in the table are written without one. The
        // .RS opened here needs the .RE after the options, or the indent would carry on into the
        // next command.
        text += "\n" + Roff(command->get_description()) + ".\n.RS\n";
        for (const CLI::Option* option : PublicOptions(*command)) {
            text += ".TP\n";
            if (option->nonpositional()) {
                text += "\\fB" + Roff(OptionName(*option)) + "\\fR";
                if (TakesValue(*option)) text += " \\fI" + Roff(option->get_option_text()) + "\\fR";
            } else {
                text += "\\fI" + Roff(option->get_name()) + "\\fR";
            }
            text += "\n" + Roff(option->get_description()) + ".\n";
        }
        text += ".RE\n";
    }
    return text;
}

// The models a completion offers: every whole model name the model rules
// know ("KPX-8" stands for a series, not a model).
std::string CompletedModels() {
    using namespace kpx::model;
    // A name counts as a whole model when it is exactly as long as kMainModel. Length is the only
    // test, so a model name of another length would not be offered. Spaces separate the names
    // because compgen -W splits its list at them.
    std::string models = std::string(kMainModel) + " " + std::string(kKpx612);
    const auto add = [&models](const auto& names) {
        for (const std::string_view name : names)
            if (name.size() == kpx::model::kMainModel.size()) models += " " + std::string(name);
    };
    add(kPdModels);
    add(kDpModelGroup);
    add(kHdmiModelGroup);
    return models;
}

// Matches the positional's name exactly as DefineCli spells it; a new name there would drop the
// model completion without an error.
bool HasModelArgument(const CLI::App& command) {
    for (const CLI::Option* option : command.get_options())
        if (!option->nonpositional() && option->get_name() == "MODEL") return true;
    return false;
}

// What completes an option's value in bash: by what the value stands for.
std::string ValueCompletion(const CLI::Option& option) {
    // FILE is searched for inside the option text, so FILE.tar.gz gets file names as well.
    const std::string& value = option.get_option_text();
    const std::string name = OptionName(option);
    if (value.find("FILE") != std::string::npos || name == "--images" || name == "-o" || name == "--output")
        return "COMPREPLY=($(compgen -f -- \"$current\"))";
    // Only the part after the last comma is matched: `UX,P` leaves P, which fits PD and PX.
    if (name == "--modules")
        return "COMPREPLY=($(compgen -W \"UX UF BF PD PX MC none\" -- \"${current##*,}\"))";
    // The script runs the program itself while completing, with its error output dropped so that
    // no message lands in the prompt. sed prints one serial for each line, which fits one JSON
    // object per line.
    if (name == "--device")
        // The attached instruments' serials, as kpxupdate list reads them.
        return "COMPREPLY=($(compgen -W \"$(kpxupdate list --json 2>/dev/null | "
               "sed -n 's/.*\\\"serial\\\":\\\"\\([^\\\"]*\\)\\\".*/\\1/p')\" -- \"$current\"))";
    // Values with nothing to propose, such as a number of seconds, get an empty reply.
    return "COMPREPLY=()";
}

// One pass builds the word list for the first argument and a case branch for each command. Within
// a branch the order counts: the value of the previous option comes first, then a model, then the
// flags, and the earlier steps return so that the later ones cannot replace their reply.
std::string BashCompletion(const CLI::App& app) {
    std::string commands;
    std::string cases;
    for (const CLI::App* command : Commands(app)) {
        commands += (commands.empty() ? "" : " ") + command->get_name();
        std::string flags = "--help";
        // After an option that takes a value, the value: files, modules,
        // attached instruments' serials, models; never the options again.
        std::string valueCases;
        for (const CLI::Option* option : PublicOptions(*command)) {
            if (!option->nonpositional()) continue;
            flags += " " + OptionName(*option);
            if (!TakesValue(*option)) continue;
            // An option with both forms gives the pattern `--output|-o`, so its value is completed
            // after either.
            std::string names = OptionName(*option);
            for (const std::string& shortName : option->get_snames()) names += "|-" + shortName;
            valueCases += "                " + names + ") " + ValueCompletion(*option) + "; return ;;\n";
        }
        cases += "        " + command->get_name() + ")\n";
        if (!valueCases.empty()) cases += "            case \"$previous\" in\n" + valueCases + "            esac\n";
        // A model as the first word after roles and export.
        if (HasModelArgument(*command))
            cases += "            if [ \"$COMP_CWORD\" -eq 2 ] && [ \"${current#-}\" = \"$current\" ]; then\n"
                     "                COMPREPLY=($(compgen -W \"" + CompletedModels() + "\" -- \"$current\")); return\n"
                     "            fi\n";
        cases += "            COMPREPLY=($(compgen -W \"" + flags + "\" -- \"$current\")) ;;\n";
    }
    return "# bash completion for kpxupdate, written from its option table at build time\n"
           "_kpxupdate() {\n"
           "    local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD-1]}\n"
           "    if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
           "        COMPREPLY=($(compgen -W \"" +
           commands +
           " --help --version\" -- \"$current\"))\n"
           "        return\n"
           "    fi\n"
           "    case \"${COMP_WORDS[1]}\" in\n" +
           cases +
           "    esac\n"
           "}\n"
           "complete -F _kpxupdate kpxupdate\n";
}

// Markdown: a table cell holds no bar and no line break.
std::string Cell(const std::string& text) {
    // `LABEL|SERIAL` becomes `LABEL\|SERIAL`; a bare bar would end the cell.
    std::string out;
    for (const char c : text) {
        if (c == '|')
            out += "\\|";
        else if (c == '\n')
            out += ' ';
        else
            out += c;
    }
    return out;
}

// The line goes into a fenced code block, so bars stay as they are and Cell() is not used.
std::string Synopsis(const CLI::App& command) {
    std::string text = "kpxupdate " + command.get_name();
    for (const CLI::Option* option : PublicOptions(command)) {
        text += " [" + OptionName(*option);
        if (option->nonpositional() && TakesValue(*option)) text += " " + option->get_option_text();
        text += "]";
    }
    return text;
}

// The Windows build's wording, where it differs from the Linux build's.
std::string OnWindows(const std::string& posix, const std::string& windows) {
    // Both texts come in unescaped. Only the Windows text goes through Cell(), and the result is
    // put into the table row as it is.
    return posix == windows ? std::string() : "<br>On Windows: " + Cell(windows);
}

// The footer's lines that only the Windows build prints.
std::string WindowsFooterLines(const std::string& posix, const std::string& windows) {
    // A line counts as shared when it occurs anywhere in the POSIX footer, even as part of a
    // longer line. Blank lines are dropped.
    std::string lines;
    size_t start = 0;
    while (start < windows.size()) {
        const size_t end = windows.find('\n', start);
        const std::string line = windows.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && posix.find(line) == std::string::npos) lines += line + "\n";
        // Without this stop a last line that has no newline would loop forever, as npos + 1 wraps
        // round to 0.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

std::string Markdown(const CliHelpTables& tables) {
    std::string text = tables.posix.get_description() + "\n";
    const std::vector<const CLI::App*> commands = Commands(tables.posix);
    for (const CLI::App* command : commands) {
        // CLI11 throws when the name is unknown, so both tables must define the same commands. A
        // missing option is tolerated below: the lookup gives null and the row gets no Windows
        // note.
        const CLI::App* windows = tables.windows.get_subcommand(command->get_name());
        text += "\n### " + command->get_name() + "\n\n" + command->get_description() + ".\n\n```\n" +
                Synopsis(*command) + "\n```\n\n| option | meaning |\n|---|---|\n";
        for (const CLI::Option* option : PublicOptions(*command)) {
            std::string name = "`" + OptionName(*option);
            if (option->nonpositional() && TakesValue(*option)) name += " " + option->get_option_text();
            name += "`";
            const CLI::Option* windowsOption = windows->get_option_no_throw(option->get_name());
            text += "| " + Cell(name) + " | " + Cell(option->get_description()) +
                    (windowsOption ? OnWindows(option->get_description(), windowsOption->get_description()) : "") +
                    " |\n";
        }
        // CLI11 hands the program's help flag down to each command, so the pointer is set.
        text += "| `--help` | " + Cell(command->get_help_ptr()->get_description()) + " |\n";
    }
    // The footer starts with a newline, which would leave a blank first line in the code block. It
    // must hold some text, or substr would throw.
    text += "\n### Exit status, environment and examples\n\nAs `kpxupdate --help` ends on Linux:\n\n```\n" +
            tables.posix.get_footer().substr(tables.posix.get_footer().find_first_not_of('\n')) + "```\n";
    const std::string windows = WindowsFooterLines(tables.posix.get_footer(), tables.windows.get_footer());
    if (!windows.empty())
        text += "\nOn Windows, in place of the Linux lines about those places:\n\n```\n" + windows + "```\n";
    return text;
}

}  // namespace

// `text` is replaced only for a known kind and is left as it was when the result is false.
bool GenerateCliDoc(const CliHelpTables& tables, const std::string& kind, std::string& text) {
    if (kind == "man-commands") {
        text = ManCommands(tables.posix);
        return true;
    }
    if (kind == "bash-completion") {
        text = BashCompletion(tables.posix);
        return true;
    }
    if (kind == "markdown") {
        text = Markdown(tables);
        return true;
    }
    return false;
}
