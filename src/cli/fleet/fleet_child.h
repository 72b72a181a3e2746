#pragma once
// One child process of update --all: this program again, updating one
// instrument ("update --child --json --device LABEL" and the parent's
// choices).

#include <string>
#include <vector>

#include "base/child_process.h"
#include "cli/options/cli_options.h"

// The child's arguments for one instrument; askParent: it asks its parent
// the questions (--ask-parent) instead of failing where nobody can answer.
std::vector<std::string> ChildArguments(const CliOptions& options, const std::string& serial, bool askParent);

// Starts the child; false when it could not be started.
bool StartChild(const std::vector<std::string>& args, bool askParent, Subprocess& child);
