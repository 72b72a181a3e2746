#pragma once
// Runs the built kpxupdate as a child process, as a script would, and
// collects what it printed.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

struct ProgramRun {
    int exitStatus = -1;  // -1: did not exit normally
    std::string out;
    std::string err;

    // stdout as JSON lines; a line that does not parse fails the test.
    std::vector<nlohmann::json> JsonLines() const;
    // The JSON lines of one "type".
    std::vector<nlohmann::json> JsonLinesOfType(const std::string& type) const;
};

// args exclude the program name; environment: "NAME=VALUE" added to the
// test's own environment, from which every KPX_ variable is removed first.
// stdin is empty (no terminal).
ProgramRun RunKpxupdate(const std::vector<std::string>& args, const std::vector<std::string>& environment = {});

// The same on a pseudo-terminal, as a person at a terminal runs it: `typed`
// is what the person types (all at once); out holds everything the terminal
// showed, stdout and stderr together.
ProgramRun RunKpxupdateOnTerminal(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                                  const std::string& typed);
