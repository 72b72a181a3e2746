#pragma once
// A job that a closed console must not cut off (console.h,
// ConsoleMayEndProcess): this program runs again with the same arguments as
// a child without a console, which does the work, while this process only
// relays: the child's stdout and stderr to its own, the operator's input to
// the child, and the operator's Ctrl-C as the child's stop request. When the
// console closes, the user logs off or the system shuts down, this process
// is ended; the child then gets the stop request, finishes the ISP
// operation in progress, stops and writes its history, as after a Ctrl-C.

#include <optional>
#include <string>
#include <vector>

// The child's exit status, or nothing when it could not be started (the
// caller then runs the job itself).
std::optional<int> RunInRelayedChild(const std::vector<std::string>& args);
