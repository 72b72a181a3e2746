/*
 * Formats and prints the program's output: JSON lines go to stdout, errors and warnings to stderr,
 * with a JSON copy when the process-wide flag is on. The text helpers only build strings, and
 * LabelledLines relies on TerminalText to reduce line breaks to "\n" before it splits.
 */
#include "cli/terminal/cli_output.h"

#include <algorithm>
#include <cstdio>

namespace {

// Characters of UTF-8 text: every byte that does not continue a sequence.
size_t DisplayWidth(const std::string& text) {
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

void EmitJsonLine(const JsonLine& object) {
    // The -1 indent keeps the object on one line, and line breaks inside strings are escaped, so
    // one object can never spread over two lines.
    const std::string line = object.dump(-1, ' ', false, JsonLine::error_handler_t::replace);
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

std::string TerminalText(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A "\r" before "\n" is dropped and a lone one becomes "\n", so "a\r\nb\rc" gives
        // "a\nb\nc".
        if (text[i] != '\r') {
            result += text[i];
        } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
            result += '\n';
        }
    }
    return result;
}

std::string FormatTable(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows) {
    size_t columns = header.size();
    // Rows may be longer or shorter than the header; the widest one sets the column count.
    for (const auto& row : rows) columns = std::max(columns, row.size());
    std::vector<size_t> widths(columns, 0);
    auto measure = [&widths](const std::vector<std::string>& row) {
        for (size_t column = 0; column < row.size() && column < widths.size(); ++column)
            widths[column] = std::max(widths[column], DisplayWidth(row[column]));
    };
    measure(header);
    for (const auto& row : rows) measure(row);

    std::string text;
    auto append = [&](const std::vector<std::string>& row) {
        std::string line;
        for (size_t column = 0; column < row.size() && column < widths.size(); ++column) {
            line += row[column];
            // Two blanks separate columns: a 3-character cell in a column 6 wide gets 5. The last
            // cell of a row gets none, even when the row is short.
            if (column + 1 < row.size()) line.append(widths[column] - DisplayWidth(row[column]) + 2, ' ');
        }
        // For a line of blanks only, find_last_not_of returns npos, and adding 1 wraps to 0, so
        // the whole line is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\n";
    };
    if (!header.empty()) append(header);
    for (const auto& row : rows) append(row);
    return text;
}

namespace {

bool jsonErrors = false;

}  // namespace

void SetJsonErrors(bool on) { jsonErrors = on; }

bool JsonErrors() { return jsonErrors; }

void PrintError(const std::string& text) {
    std::fprintf(stderr, "kpxupdate: %s\n", text.c_str());
    if (jsonErrors) EmitJsonLine({{"type", "error"}, {"text", text}});
}

void PrintWarning(const std::string& text) {
    std::fprintf(stderr, "kpxupdate: warning: %s\n", text.c_str());
    if (jsonErrors) EmitJsonLine({{"type", "warning"}, {"text", text}});
}

std::string LabelledLines(const std::string& label, std::string_view text) {
    std::string lines = TerminalText(text);
    while (!lines.empty() && lines.back() == '\n') lines.pop_back();
    std::string result;
    size_t start = 0;
    while (true) {
        const size_t end = lines.find('\n', start);
        // The loop body runs before the end test, so an empty text still gives one line with just
        // the label. Blank lines inside the text keep their label too; only trailing ones were
        // removed above.
        result += "[" + label + "] " + lines.substr(start, end == std::string::npos ? std::string::npos : end - start);
        result += "\n";
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return result;
}
