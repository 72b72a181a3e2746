#pragma once
// What kpxupdate prints: one JSON object per line on stdout (--json), or
// plain text for people.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

// Keys keep the order they are written in, so "type" leads every line.
using JsonLine = nlohmann::ordered_json;

// One object, one line, flushed at once so that a reader sees each event as
// it happens. Bytes that are not UTF-8 (a device name is whatever the
// instrument reports) become U+FFFD instead of aborting the output.
void EmitJsonLine(const JsonLine& object);

// A text with the wizard's "\r\n" and lone "\r" line breaks as it reads on a
// terminal: "\n" only.
std::string TerminalText(std::string_view text);

// Columns padded to their widest cell (counted in characters, not bytes), the
// last column unpadded; the header row first unless it is empty.
std::string FormatTable(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows);

// "kpxupdate: " and the text on stderr; with JSON errors on, also an
// {"type":"error","text":...} line on stdout, so a script that reads only
// stdout sees every error.
void PrintError(const std::string& text);

// "kpxupdate: warning: " and the text on stderr; with JSON errors on, also a
// {"type":"warning","text":...} line.
void PrintWarning(const std::string& text);

// Whether errors also go out as JSON lines: the command's --json, for the
// whole process, set once at start before any thread runs.
void SetJsonErrors(bool on);
bool JsonErrors();

// Each line of a text (wizard line breaks allowed) as "[label] line\n",
// as update --all shows what one of its instruments says.
std::string LabelledLines(const std::string& label, std::string_view text);
