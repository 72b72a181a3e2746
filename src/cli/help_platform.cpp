/*
 * Supplies the help passages that differ between platforms, chosen by the argument and not by the
 * build, so one build can produce the texts of either.
 */
#include "cli/help_platform.h"

#include "log/log_settings.h"

PlatformHelpTexts HelpTexts(HelpPlatform platform) {
    if (platform == HelpPlatform::Windows)
        return {"Windows",
                "Run CMD at each power cycle instead of asking, as written, through CreateProcess (cmd /c in "
                "CMD for the shell's syntax); the instrument is in KPX_LABEL, KPX_SERIAL and KPX_PORT",
                std::string("The log configuration is the registry key HKEY_LOCAL_MACHINE\\") + kLogRegistryKey +
                    " (32-bit view).",
                "The history is %LOCALAPPDATA%\\kpxconfig\\history.jsonl (KPX_STATE_DIR: another folder)."};
    // Whatever is not Windows gets these texts. The values fill PlatformHelpTexts by position, so
    // both returns must keep the same order: name, power cycle command, log configuration,
    // history.
    return {"Linux",
            "Run CMD through /bin/sh at each power cycle instead of asking; the instrument is in KPX_LABEL, "
            "KPX_SERIAL and KPX_PORT",
            std::string(kLogSettingsPathVariable) + " names the log configuration (default " + kLogSettingsPath + ").",
            "The history is the bench's /var/lib/kpxconfig/history.jsonl when installed, else\n"
            "$XDG_STATE_HOME/kpxconfig/history.jsonl (KPX_STATE_DIR: another folder)."};
}
