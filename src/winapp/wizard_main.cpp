// kpxconfig.exe: the wizard on Windows. Start-up as the Qt program's: the
// argument tail, the diagnostic log, the process bus, the modal wizard and
// the release at exit, in that order.

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "base/program_arguments.h"
#include "devicelink/usbdriver/usb_driver.h"
#include "engine/update_journal.h"
#include "log/log_start.h"
#include "pages/wizard_page_table.h"
#include "session/release_at_exit.h"
#include "session/wizard_session.h"
#include "winapp/gui_thread_host.h"
#include "winapp/win_prompter.h"
#include "winapp/win_text.h"
#include "winapp/win_wizard_sheet.h"

int main(int argc, char** argv) {
    // The UTF-16 command line, split as the C runtime splits it: a name
    // outside the ANSI code page reaches the wizard as typed.
    const std::vector<std::string> args = ProgramArguments(argc, argv);
    const std::vector<const char*> pointers = ArgumentPointers(args);
    const std::string tail = ArgumentTail(static_cast<int>(args.size()), pointers.data());

    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_WIN95_CLASSES | ICC_PROGRESS_CLASS | ICC_LISTVIEW_CLASSES | ICC_TREEVIEW_CLASSES;
    InitCommonControlsEx(&controls);

    GuiThreadHost host;
    WinPrompter prompter(host);
    ScopedPrompter usePrompter(prompter);

    StartLogFromRegistry();
    // The wizard's updates go into the same history as kpxupdate's.
    Session().journalProgram = JournalProgramName("kpxconfig");

    // A simulator configuration that cannot be read must not leave the
    // program running on a half-configured bus.
    std::string busError;
    if (!InitProcessUsbBus(busError)) {
        MessageBoxW(nullptr, ControlText(busError).c_str(), ControlText(kWizardCaption).c_str(),
                    MB_ICONERROR | MB_OK | MB_TASKMODAL);
        ReleaseAtExit();
        return 1;
    }

    ApplyCommandLine(tail, Session());
    {
        WinWizardSheet sheet(host);
        prompter.afterBox = [&sheet] { sheet.AfterBox(); };
        sheet.Run();
        prompter.afterBox = nullptr;
    }
    ReleaseAtExit();
    return 0;
}
