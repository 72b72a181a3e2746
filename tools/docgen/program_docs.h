#pragma once
// The SYNOPSIS and OPTIONS sections of a manual page and the bash
// completion of a program, written from the option table the program itself
// parses, so that neither falls behind an option. In roff and bash.

#include <span>
#include <string>

// An option: "--port" with value "N", or a flag (no value).
struct DocOption {
    std::string name;
    std::string shortName;  // "-h", or empty
    std::string value;      // empty for a flag
    std::string text;       // one sentence without its full stop
    bool fileValue = false;
};

// A start mode chosen by the first word: a keyword (empty: none) and the
// argument that may follow it.
struct DocMode {
    std::string keyword;
    std::string argument;
    std::string text;
    bool fileArgument = false;
};

// roff: a backslash is an escape, a hyphen would be a hyphenation point.
std::string RoffText(const std::string& text);

// "@SYNOPSIS@" and "@OPTIONS@" lines of a page's template filled.
std::string ManSynopsis(const std::string& program, std::span<const DocOption> options);
std::string ManOptions(std::span<const DocOption> options);
std::string OptionCompletion(const std::string& program, std::span<const DocOption> options);

// "@SYNOPSIS@" and "@MODES@" of a program started in modes.
std::string ManSynopsis(const std::string& program, std::span<const DocMode> modes);
std::string ManModes(const std::string& program, std::span<const DocMode> modes);
std::string ModeCompletion(const std::string& program, std::span<const DocMode> modes);

// Each line of the template that is exactly "@NAME@" replaced by the
// section given for NAME; false, naming it, for a placeholder without one.
struct DocSection {
    std::string placeholder;  // "@SYNOPSIS@"
    std::string text;
};
bool FillTemplate(const std::string& page, std::span<const DocSection> sections, std::string& filled,
                  std::string& error);
