/*
 * Merges a list of changes into an inherited environment and checks the resulting entries and
 * their order. A change written NAME=value replaces the inherited entry, the spelling of its name
 * included, so Kpx_Serial=OLD ends as KPX_SERIAL=A1B2C3D4; a change without '=' only removes.
 */
#include "base/windows_environment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(WindowsEnvironment, ChangesApplyWithoutCaseAndTheBlockIsSortedByName) {
    struct Case {
        const char* what;
        std::vector<std::string> inherited;
        std::vector<std::string> changes;
        std::vector<std::string> block;
    };
    // Names sort as if in upper case: windir comes before _x because W (0x57) is below the
    // underscore (0x5F), while a lower-case w (0x77) would be above it.
    const Case kCases[] = {
        {"sorted without case, the drives' folders first",
         {"windir=C:\\Windows", "Path=C:\\bin", "=C:=C:\\work", "ALLUSERSPROFILE=C:\\ProgramData", "_x=1"},
         {},
         {"=C:=C:\\work", "ALLUSERSPROFILE=C:\\ProgramData", "Path=C:\\bin", "windir=C:\\Windows", "_x=1"}},
        {"a change replaces the variable of any case, once",
         {"Kpx_Serial=OLD", "PATH=C:\\bin"},
         {"KPX_SERIAL=A1B2C3D4", "KPX_LABEL=KPX-630 [A1B2C3D4]"},
         {"KPX_LABEL=KPX-630 [A1B2C3D4]", "KPX_SERIAL=A1B2C3D4", "PATH=C:\\bin"}},
        {"a name alone removes it",
         {"KPX_PARENT_STOP=123", "kpx_relayed_console=5,80,1", "TEMP=C:\\Temp"},
         {"KPX_PARENT_STOP", "KPX_RELAYED_CONSOLE"},
         {"TEMP=C:\\Temp"}},
        {"a value with '=' and letters outside ASCII stays whole",
         {"OPTS=a=b", "ORDNER=C:\\Jörg-Prüfung"},
         {"NAME=Отчёт"},
         {"NAME=Отчёт", "OPTS=a=b", "ORDNER=C:\\Jörg-Prüfung"}},
    };
    for (const Case& c : kCases) EXPECT_EQ(WindowsEnvironment(c.inherited, c.changes), c.block) << c.what;
}

}  // namespace
