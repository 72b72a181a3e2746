/*
 * Turns the program's arguments into the session's start mode: they are joined into one line, the
 * keyword at its very start picks the mode, and the trimmed rest becomes the model name or the
 * package path.
 */
#include "app/command_line.h"

#include "session/wizard_session.h"

namespace {

// The C runtime's white-space set; tested byte by byte so that bytes above
// 0x7F (UTF-8 sequences) are never taken for white space.
bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string Trim(std::string_view text) {
    size_t end = text.size();
    while (end > 0 && IsCSpace(text[end - 1])) --end;
    size_t begin = 0;
    while (begin < end && IsCSpace(text[begin])) ++begin;
    return std::string(text.substr(begin, end - begin));
}

}  // namespace

std::string ArgumentTail(int argc, const char* const* argv) {
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) tail += ' ';
        tail += argv[i];
    }
    return tail;
}

CommandLineModes ParseCommandLine(std::string_view tail) {
    CommandLineModes modes;
    // Also true for the export keyword, so export has to be tested first below. The tail is not
    // trimmed beforehand: a blank before "config" makes the whole line a package path.
    modes.restrictedMode = !tail.starts_with(kConfigKeyword);
    modes.exportMode = tail.starts_with(kExportKeyword);
    if (modes.exportMode) {
        // "export KPX-630" and "exportKPX-630" both give "KPX-630"; "export" alone leaves the name
        // empty.
        modes.modelName = Trim(tail.substr(kExportKeyword.size()));
    } else if (!modes.restrictedMode) {
        modes.packagePath = Trim(tail.substr(kConfigKeyword.size()));
    } else {
        modes.packagePath = Trim(tail);
    }
    return modes;
}

void ApplyCommandLine(std::string_view tail, WizardSession& session) {
    CommandLineModes modes = ParseCommandLine(tail);
    session.restrictedMode = modes.restrictedMode;
    session.exportMode = modes.exportMode;
    session.modelName = std::move(modes.modelName);
    session.packagePath = std::move(modes.packagePath);
}
