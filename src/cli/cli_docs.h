#pragma once
// The manual page's command section and the bash completion of kpxupdate,
// written at build time from the same option table the program parses, so
// neither can fall behind an option.

#include <string>

namespace CLI {
class App;
}

// kpxupdate --generate-doc KIND: KIND "man-commands" (the COMMANDS section
// of the manual page, in roff) or "bash-completion".
inline constexpr char kGenerateDocOption[] = "--generate-doc";

// False for a kind it does not know.
bool GenerateCliDoc(const CLI::App& app, const std::string& kind, std::string& text);
