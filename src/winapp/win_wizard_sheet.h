#pragma once
// CKPXConfigWizard on Windows: the platform's own property sheet in wizard
// style, its seven pages made from the dialog templates of wizard_pages.rc.in.
// The navigator (pages/wizard_navigator.h) keeps the rules, as for the Qt
// sheet: the platform's Back and Next only ask it, and the sheet shows the
// page, buttons and Next caption the navigator holds.

#include <windows.h>

#include <array>
#include <memory>
#include <string>

#include "pages/wizard_navigator.h"

class GuiThreadHost;
class ProgressPageFlow;
class WinPageView;

class WinWizardSheet {
public:
    explicit WinWizardSheet(GuiThreadHost& host);
    ~WinWizardSheet();
    WinWizardSheet(const WinWizardSheet&) = delete;
    WinWizardSheet& operator=(const WinWizardSheet&) = delete;

    // Shows the wizard modally; returns once it has closed.
    void Run();
    // After a message box has closed (WinPrompter::afterBox): the focus goes
    // to the way forward if it opened while the box was up.
    void AfterBox();

private:
    struct PageSlot {
        WinWizardSheet* sheet = nullptr;
        int index = 0;
        HWND window = nullptr;
        std::unique_ptr<WinPageView> view;
        std::unique_ptr<WizardPage> flow;
    };

    static INT_PTR CALLBACK PageProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Bind(PageSlot& slot, HWND window);
    // A notification to a page: true when handled, with the page's answer.
    bool Notify(const NMHDR& header, LRESULT& answer);
    // Once the sheet is up: every page's window, then the navigator's walk.
    void Begin();
    // On a simulated or replayed bus: a line that says so beside the buttons.
    void ShowBusNotice();
    void Navigate(int step);
    void Refresh();

    GuiThreadHost& host_;
    WizardNavigator navigator_;
    std::array<PageSlot, 7> slots_;
    ProgressPageFlow* progress_ = nullptr;
    HWND sheet_ = nullptr;
    bool started_ = false;
    int shownPage_ = -1;
    int shownButtons_ = -1;
    std::string shownCaption_;
    HWND usableForward_ = nullptr;
    bool forwardAfterBox_ = false;
    bool navigationPending_ = false;
    HFONT boldFont_ = nullptr;
};
