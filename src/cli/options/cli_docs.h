#pragma once
// The manual page's command section, the bash completion and the command
// reference in docs/kpxupdate.md of kpxupdate, written from the same option
// table the program parses, so none can fall behind an option or disagree
// with --help.

#include <string>

namespace CLI {
class App;
}

// kpxupdate --generate-doc KIND: KIND "man-commands" (the COMMANDS section
// of the manual page, in roff), "bash-completion" or "markdown" (the
// reference's generated part, in Markdown).
inline constexpr char kGenerateDocOption[] = "--generate-doc";

// The option table as each platform's build describes it. The manual page
// and the completion are the Linux packages'; the reference states the
// Windows texts where they differ.
struct CliHelpTables {
    const CLI::App& posix;
    const CLI::App& windows;
};

// False for a kind it does not know.
bool GenerateCliDoc(const CliHelpTables& tables, const std::string& kind, std::string& text);
