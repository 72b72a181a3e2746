#pragma once
// One child process of update --all: this program again, updating one
// instrument ("update --child --json --device LABEL" and the parent's
// choices).

#include <sys/types.h>

#include <string>
#include <vector>

#include "cli/cli_options.h"

struct FleetChild {
    pid_t pid = -1;
    int in = -1;  // its stdin, when it asks its parent; else it reads nothing
    int out = -1;
    int err = -1;
};

// The child's arguments for one instrument; askParent: it asks its parent
// the questions (--ask-parent) instead of failing where nobody can answer.
std::vector<std::string> ChildArguments(const CliOptions& options, const std::string& label, bool askParent);

// Starts the child; false when it could not be started.
bool StartChild(const std::vector<std::string>& args, bool askParent, FleetChild& child);
