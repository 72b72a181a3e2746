/*
 * Builds the set of help texts for the platform asked for, whichever platform the program itself
 * runs on, so one build can produce both. The log sentence is put together from the constants of
 * the log settings, so it follows them when they change.
 */
#include "cli/options/help_platform.h"

#include "log/log_settings.h"

PlatformHelpTexts HelpTexts(HelpPlatform platform) {
    if (platform == HelpPlatform::Windows)
        return {"Windows",
                "Run CMD at each power cycle instead of asking, as written, through CreateProcess (cmd /c in "
                "CMD for the shell's syntax); the instrument is in KPX_LABEL, KPX_SERIAL and KPX_PORT",
                std::string("The log configuration is the registry key HKEY_LOCAL_MACHINE\\") + kLogRegistryKey +
                    " (32-bit view).",
                "The history is one file per account, history-NAME.jsonl, in %LOCALAPPDATA%\\kpxconfig (KPX_STATE_DIR: another folder)."};
    // Any value but Windows ends here. The plain literals live as long as the program, so their
    // pointers stay valid in the returned copy; the log sentence is built at run time and needs a
    // string that owns its text.
    return {"Linux",
            "Run CMD through /bin/sh at each power cycle instead of asking; the instrument is in KPX_LABEL, "
            "KPX_SERIAL and KPX_PORT",
            std::string(kLogSettingsPathVariable) + " names the log configuration (default " + kLogSettingsPath + ").",
            "The history is one file per account, history-UID.jsonl, in the bench's /var/lib/kpxconfig when\n"
            "installed, else in $XDG_STATE_HOME/kpxconfig (KPX_STATE_DIR: another folder)."};
}
