#pragma once
// The help's texts that differ per platform: how the power-cycle command
// runs, where the log configuration and the history are. Both platforms'
// texts are data here, so the reference in docs/ states both, while each
// build's --help says only what its own platform does.

#include <string>

enum class HelpPlatform { Posix, Windows };

// The platform this program was built for (help_platform_<platform>.cpp).
HelpPlatform BuiltHelpPlatform();

struct PlatformHelpTexts {
    const char* name;               // as a reader knows it: "Linux", "Windows"
    const char* powerCycleCommand;  // update --power-cycle-command
    std::string logConfiguration;   // a sentence: where the log configuration is read
    const char* history;            // a sentence: where the history is kept
};

PlatformHelpTexts HelpTexts(HelpPlatform platform);
