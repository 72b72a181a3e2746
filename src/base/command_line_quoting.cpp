/*
 * Builds and splits Windows command lines, treating the program's name apart from the arguments
 * after it. Both directions turn on one rule, that backslashes are special only in front of a
 * quote: quoting holds a run back in a counter until the next character decides, and splitting
 * counts the run before looking at what follows.
 */
#include "base/command_line_quoting.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string QuoteWindowsArgument(const std::string& argument) {
    // An empty argument must be quoted, or it would vanish from the line.
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count as escapes only before a quote.
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

std::string WindowsCommandLine(const std::vector<std::string>& args) {
    std::string line;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i > 0) {
            line += ' ' + QuoteWindowsArgument(args[i]);
        } else if (args[0].empty() || args[0].find_first_of(" \t") != std::string::npos) {
            line += '"' + args[0] + '"';
        } else {
            line += args[0];
        }
    }
    return line;
}

std::vector<std::string> SplitWindowsCommandLine(const std::string& line) {
    std::vector<std::string> args;
    size_t at = 0;
    // The program's name: to the closing quote, or to the first blank.
    std::string name;
    if (at < line.size() && line[at] == '"') {
        const size_t end = line.find('"', at + 1);
        name = line.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        at = end == std::string::npos ? line.size() : end + 1;
    }
    while (at < line.size() && !IsBlank(line[at])) name += line[at++];
    // An empty line gives no arguments, rather than one empty name.
    if (line.empty()) return args;
    args.push_back(name);
    while (true) {
        while (at < line.size() && IsBlank(line[at])) ++at;
        if (at >= line.size()) return args;
        std::string argument;
        bool quoted = false;
        while (at < line.size() && (quoted || !IsBlank(line[at]))) {
            size_t backslashes = 0;
            while (at < line.size() && line[at] == '\\') ++backslashes, ++at;
            if (at < line.size() && line[at] == '"') {
                // Three backslashes and a quote give one backslash and a literal quote; two and a
                // quote give one backslash, and the quote opens or closes a quoted part.
                argument.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    argument += '"';
                } else if (quoted && at + 1 < line.size() && line[at + 1] == '"') {
                    // "" inside quotes: one quote, still quoted.
                    argument += '"';
                    ++at;
                } else {
                    quoted = !quoted;
                }
                ++at;
            } else {
                argument.append(backslashes, '\\');
                // Blanks are checked again because the backslashes may have run up to an unquoted
                // one, which ends the argument.
                if (at < line.size() && (quoted || !IsBlank(line[at]))) argument += line[at++];
            }
        }
        // Kept even when empty, so that "" in the line counts as an argument.
        args.push_back(argument);
    }
}
