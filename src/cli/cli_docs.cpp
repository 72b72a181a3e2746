/*
 * Turns the parsed command table of a CLI11 app into text: a roff COMMANDS section or a bash
 * completion script. GenerateCliDoc picks the writer by kind, and both writers walk the same
 * commands and the same filtered options, so a hidden option appears in neither. The app is only
 * read, and the result is built up as one string.
 */
#include "cli/cli_docs.h"

#include <CLI/CLI.hpp>

#include <vector>

namespace {

// Options a person uses: the hidden ones (group "") are the program's own.
std::vector<const CLI::Option*> PublicOptions(const CLI::App& command) {
    std::vector<const CLI::Option*> options;
    // The help option is left out here; BashCompletion adds --help to each command's words by
    // hand.
    for (const CLI::Option* option : command.get_options())
        if (!option->get_group().empty() && option != command.get_help_ptr()) options.push_back(option);
    return options;
}

std::vector<const CLI::App*> Commands(const CLI::App& app) {
    // The filter accepts everything on purpose: without one, CLI11 returns only the subcommands
    // met on the current command line.
    return app.get_subcommands([](const CLI::App*) { return true; });
}

// roff: a backslash is an escape, a hyphen would be a hyphenation point.
std::string Roff(const std::string& text) {
    std::string out;
    // One pass over the input, so the backslashes added here are not escaped again: "--all"
    // becomes "\-\-all".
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

std::string OptionName(const CLI::Option& option) {
    if (!option.nonpositional()) return option.get_name();
    // The first long name wins; a short one is used only when there is no long one, and front() is
    // safe because a nonpositional option has at least one of the two.
    return option.get_lnames().empty() ? "-" + option.get_snames().front() : "--" + option.get_lnames().front();
}

// Every option of ours that takes a value names it (option_text); flags do not.
bool TakesValue(const CLI::Option& option) { return !option.get_option_text().empty(); }

std::string ManCommands(const CLI::App& app) {
    std::string text = ".SH COMMANDS\n";
    for (const CLI::App* command : Commands(app)) {
        // Literal roff requests stay outside Roff(), which would turn their backslashes into
        // printed text.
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
        // The full stop is added here, so descriptions are expected without one. The .RS indents
        // the option list below its command until the matching .RE.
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

std::string BashCompletion(const CLI::App& app) {
    std::string commands;
    std::string cases;
    for (const CLI::App* command : Commands(app)) {
        commands += (commands.empty() ? "" : " ") + command->get_name();
        std::string flags = "--help";
        std::string fileOptions;
        for (const CLI::Option* option : PublicOptions(*command)) {
            if (!option->nonpositional()) continue;
            flags += " " + OptionName(*option);
            const std::string& value = option->get_option_text();
            // The option's value text decides: one containing FILE completes file names. Two such
            // options, --a and --b, join to the shell pattern "--a|--b".
            if (TakesValue(*option) && value.find("FILE") != std::string::npos)
                fileOptions += (fileOptions.empty() ? "" : "|") + OptionName(*option);
        }
        cases += "        " + command->get_name() + ")\n";
        // This inner case must come before the word list: its return keeps the flags from
        // replacing the file names. Without file options it is omitted, as an empty pattern would
        // be a shell syntax error.
        if (!fileOptions.empty())
            cases += "            case \"$previous\" in " + fileOptions +
                     ") COMPREPLY=($(compgen -f -- \"$current\")); return ;; esac\n";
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

}  // namespace

bool GenerateCliDoc(const CLI::App& app, const std::string& kind, std::string& text) {
    if (kind == "man-commands") {
        text = ManCommands(app);
        return true;
    }
    if (kind == "bash-completion") {
        text = BashCompletion(app);
        return true;
    }
    // For an unknown kind, text is left as the caller passed it.
    return false;
}
