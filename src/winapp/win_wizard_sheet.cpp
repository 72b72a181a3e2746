#include "winapp/win_wizard_sheet.h"

#include <commctrl.h>
#include <prsht.h>

#include <vector>

#include "devicelink/usbdriver/usb_driver.h"
#include "engine/module_plan.h"
#include "pages/bus_notice.h"
#include "pages/operation_page_logic.h"
#include "pages/page_view.h"
#include "pages/wizard_page_table.h"
#include "pages/wizard_pages.h"
#include "session/wizard_session.h"
#include "winapp/gui_thread_host.h"
#include "winapp/win_page_view.h"
#include "winapp/win_text.h"
#include "winapp/wizard_resources.h"

namespace {

// The platform's standard wizard buttons.
constexpr int kNextButton = 0x3024;
constexpr int kFinishButton = 0x3025;
constexpr int kBackButton = 0x3023;
// The sheet's own line beside the buttons on a simulated bus (window_texts
// reads it by this number).
constexpr int kBusNoticeLine = 1030;

DWORD PlatformButtons(int buttons) {
    DWORD flags = 0;
    if (buttons & kWizardBack) flags |= PSWIZB_BACK;
    if (buttons & kWizardNext) flags |= PSWIZB_NEXT;
    if (buttons & kWizardFinish) flags |= PSWIZB_FINISH;
    return flags;
}

std::wstring SheetCaption() {
    std::string caption = kWizardCaption;
    UsbBus& bus = ProcessUsbBus();
    if (bus.IsSimulated()) caption += " \xE2\x80\x93 " + bus.Description();
    return ControlText(caption);
}

int DialogUnitsToPixels(HWND page, int units) {
    RECT rect{0, 0, units, 0};
    MapDialogRect(page, &rect);
    return rect.right;
}

// Places a control of `page`, in dialog units as the templates are.
void Place(HWND page, int control, int x, int y, int width, int height) {
    RECT rect{x, y, x + width, y + height};
    MapDialogRect(page, &rect);
    SetWindowPos(GetDlgItem(page, control), nullptr, rect.left, rect.top, rect.right - rect.left,
                 rect.bottom - rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Export mode shows the roles that go into the package where the operation
// boxes stand otherwise: every role in view, at the page's whole width; the
// package table and the components move down, and the components scroll.
void ArrangeForExport(HWND page) {
    constexpr int kPackagesCaption = kPromptLine;  // the same number on this page
    Place(page, kExportRoleTree, 7, 13, 303, 68);
    Place(page, kPackagesCaption, 7, 85, 150, 8);
    Place(page, kPackageTable, 7, 95, 303, 42);
    HWND components = GetDlgItem(page, kComponentsPane);
    SetWindowLongPtrW(components, GWL_STYLE, GetWindowLongPtrW(components, GWL_STYLE) | WS_VSCROLL);
    Place(page, kComponentsPane, 7, 140, 303, 24);
    SetWindowPos(components, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
}

int ClientWidth(HWND control) {
    RECT rect{};
    GetClientRect(control, &rect);
    return rect.right - rect.left;
}

std::unique_ptr<WizardPage> MakeFlow(int index, WizardNavigator& navigator, PageView& view) {
    switch (index) {
        case kOperationPage: return std::make_unique<OperationPageFlow>(navigator, view);
        case kDeviceListPage: return std::make_unique<DeviceListPageFlow>(navigator, view);
        case kModulesPage: return std::make_unique<ModulesPageFlow>(navigator, view);
        case kRolesPage: return std::make_unique<RolesPageFlow>(navigator, view);
        case kReviewPage: return std::make_unique<ReviewPageFlow>(navigator, view);
        case kProgressPage: return std::make_unique<ProgressPageFlow>(navigator, view);
        default: return std::make_unique<CompletionPageFlow>(navigator, view);
    }
}

}  // namespace

WinWizardSheet::WinWizardSheet(GuiThreadHost& host) : host_(host) {
    for (size_t i = 0; i < slots_.size(); ++i) {
        PageSlot& slot = slots_[i];
        slot.sheet = this;
        slot.index = static_cast<int>(i);
        slot.view = std::make_unique<WinPageView>(host_);
        slot.flow = MakeFlow(slot.index, navigator_, *slot.view);
        navigator_.AddPage(slot.flow.get());
    }
    progress_ = static_cast<ProgressPageFlow*>(slots_[kProgressPage].flow.get());
    // The job reports through the progress page and tells it when it ends.
    Session().progressPage = progress_;
    navigator_.onChange = [this] { Refresh(); };
    // Button sets are posted: they reach the sheet through the message
    // loop, after the activation that posted them, from whichever thread.
    navigator_.onPosted = [this] { host_.Post([this] { navigator_.DeliverPostedButtons(); }); };
}

WinWizardSheet::~WinWizardSheet() {
    if (progress_ && Session().progressPage == progress_) Session().progressPage = nullptr;
    navigator_.onChange = nullptr;
    navigator_.onPosted = nullptr;
    if (boldFont_) DeleteObject(boldFont_);
}

void WinWizardSheet::Run() {
    std::vector<std::wstring> titles(slots_.size());
    std::vector<std::wstring> subtitles(slots_.size());
    std::vector<PROPSHEETPAGEW> pages(slots_.size());
    for (size_t i = 0; i < slots_.size(); ++i) {
        const WizardPageInfo& info = kWizardPages[i];
        PROPSHEETPAGEW& page = pages[i];
        page.dwSize = sizeof page;
        // Every page's window exists from the start: the navigator shows a
        // page only once its activation accepted, and the job reports to
        // the progress page's controls.
        page.dwFlags = PSP_PREMATURE;
        page.hInstance = GetModuleHandleW(nullptr);
        page.pszTemplate = MAKEINTRESOURCEW(info.dialogTemplate);
        page.pfnDlgProc = &WinWizardSheet::PageProcedure;
        page.lParam = reinterpret_cast<LPARAM>(&slots_[i]);
        if (info.useHeaderTitle) {
            titles[i] = ControlText(info.headerTitle);
            page.dwFlags |= PSP_USEHEADERTITLE;
            page.pszHeaderTitle = titles[i].c_str();
        }
        if (info.useHeaderSubtitle) {
            subtitles[i] = ControlText(info.headerSubtitle);
            page.dwFlags |= PSP_USEHEADERSUBTITLE;
            page.pszHeaderSubTitle = subtitles[i].c_str();
        }
    }
    const std::wstring caption = SheetCaption();
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    // The header bitmap loaded here from the program's resources: wine
    // draws a header bitmap only when it is handed over.
    header.dwFlags = PSH_WIZARD | PSH_WIZARD97 | PSH_HEADER | PSH_USEHBMHEADER | PSH_PROPSHEETPAGE | PSH_USEICONID;
    header.hInstance = GetModuleHandleW(nullptr);
    header.pszIcon = MAKEINTRESOURCEW(IDI_KPXCONFIG);
    header.pszCaption = caption.c_str();
    header.nPages = static_cast<UINT>(pages.size());
    header.nStartPage = kOperationPage;
    header.ppsp = pages.data();
    const auto bitmap = static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr),
                                                        MAKEINTRESOURCEW(kHeaderBitmapResource), IMAGE_BITMAP, 0, 0,
                                                        LR_CREATEDIBSECTION));
    header.hbmHeader = bitmap;
    PropertySheetW(&header);
    if (bitmap) DeleteObject(bitmap);
}

INT_PTR CALLBACK WinWizardSheet::PageProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        const auto* page = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
        auto* slot = reinterpret_cast<PageSlot*>(page->lParam);
        SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(slot));
        slot->sheet->Bind(*slot, window);
        return TRUE;
    }
    auto* slot = reinterpret_cast<PageSlot*>(GetWindowLongPtrW(window, DWLP_USER));
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
        // Escape in a text pane closes its page: it is the sheet's Cancel,
        // which asks the page.
        PostMessageW(GetParent(window), WM_COMMAND, IDCANCEL, 0);
        return TRUE;
    }
    if (!slot || message != WM_NOTIFY) return FALSE;
    LRESULT answer = 0;
    if (!slot->sheet->Notify(*reinterpret_cast<const NMHDR*>(lParam), answer)) return FALSE;
    SetWindowLongPtrW(window, DWLP_MSGRESULT, answer);
    return TRUE;
}

void WinWizardSheet::Bind(PageSlot& slot, HWND window) {
    slot.window = window;
    if (!sheet_) sheet_ = GetParent(window);
    WinPageView& view = *slot.view;
    view.Attach(window);
    switch (slot.index) {
        case kOperationPage: {
            view.BindPane(kComponentsPane);
            view.BindRoles(kExportRoleTree);
            if (Session().exportMode) ArrangeForExport(window);
            HWND table = GetDlgItem(window, kPackageTable);
            // Two left-aligned columns, each half the client width.
            const int half = ClientWidth(table) / 2;
            AddListColumns(table, {kFirmwarePackageColumns[0], kFirmwarePackageColumns[1]}, {half, half});
            break;
        }
        case kModulesPage: {
            view.BindChecks(kModuleList);
            HWND list = GetDlgItem(window, kModuleList);
            // "Module" fixed; "New" and "Existing" a quarter of the rest
            // each, "Comment" twice that.
            const int module = DialogUnitsToPixels(window, 40);
            const int quarter = (ClientWidth(list) - module) / 4;
            std::vector<std::string> captions(std::begin(kModulePlanColumns), std::end(kModulePlanColumns));
            AddListColumns(list, captions, {module, quarter, quarter, 2 * quarter});
            break;
        }
        case kRolesPage: view.BindRoles(kRoleTree); break;
        case kProgressPage: view.BindPane(kLogPane); break;
        case kCompletionPage: {
            view.BindPane(kReportPane);
            HWND outcome = GetDlgItem(window, kOutcomeLine);
            LOGFONTW font{};
            GetObjectW(reinterpret_cast<HFONT>(SendMessageW(outcome, WM_GETFONT, 0, 0)), sizeof font, &font);
            font.lfWeight = FW_BOLD;
            boldFont_ = CreateFontIndirectW(&font);
            SendMessageW(outcome, WM_SETFONT, reinterpret_cast<WPARAM>(boldFont_), FALSE);
            break;
        }
        default: break;
    }
}

void WinWizardSheet::ShowBusNotice() {
    const std::string notice = BusNotice(ProcessUsbBus());
    HWND back = GetDlgItem(sheet_, kBackButton);
    if (notice.empty() || !back) return;
    // Left of the buttons, on the sheet itself: on every page, and drawn
    // where no title bar is.
    RECT button{};
    GetWindowRect(back, &button);
    MapWindowPoints(nullptr, sheet_, reinterpret_cast<POINT*>(&button), 2);
    const int left = button.bottom - button.top;
    HWND label = CreateWindowExW(0, L"STATIC", ControlText(notice).c_str(),
                                 WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS | SS_CENTERIMAGE,
                                 left / 2, button.top, button.left - left, button.bottom - button.top, sheet_,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(kBusNoticeLine)),
                                 GetModuleHandleW(nullptr), nullptr);
    SendMessageW(label, WM_SETFONT, SendMessageW(back, WM_GETFONT, 0, 0), FALSE);
}

void WinWizardSheet::Begin() {
    ShowBusNotice();
    // Pages the platform has not made yet (wine leaves out PSP_PREMATURE)
    // are made by showing each once, before the walk begins.
    for (PageSlot& slot : slots_)
        if (!slot.view->Attached()) SendMessageW(sheet_, PSM_SETCURSEL, static_cast<WPARAM>(slot.index), 0);
    SendMessageW(sheet_, PSM_SETCURSEL, kOperationPage, 0);
    shownPage_ = kOperationPage;
    navigator_.Start(kOperationPage);
}

bool WinWizardSheet::Notify(const NMHDR& header, LRESULT& answer) {
    switch (header.code) {
        case PSN_SETACTIVE:
            // The platform shows the start page first; the navigator's walk
            // starts once the sheet is up and every page has its window.
            if (!started_) {
                started_ = true;
                host_.Post([this] { Begin(); });
            }
            answer = 0;
            return true;
        case PSN_KILLACTIVE: answer = FALSE; return true;
        case PSN_WIZNEXT:
        case PSN_WIZBACK: {
            // The navigator moves; the platform stays until told. A second
            // press before the first has moved (a key that bounced, both
            // presses queued before the page could answer) is the same one.
            const int step = header.code == PSN_WIZNEXT ? +1 : -1;
            answer = -1;
            if (navigationPending_) return true;
            navigationPending_ = true;
            host_.Post([this, step] { Navigate(step); });
            return true;
        }
        case PSN_WIZFINISH: answer = navigator_.Finish() ? FALSE : TRUE; return true;
        case PSN_QUERYCANCEL:
            // Cancel, Escape and the close box: the current page decides.
            answer = navigator_.Cancel() ? FALSE : TRUE;
            return true;
        default: return false;
    }
}

void WinWizardSheet::Navigate(int step) {
    navigationPending_ = false;
    const int index = navigator_.CurrentIndex();
    if (index >= 0 && slots_[static_cast<size_t>(index)].view) slots_[static_cast<size_t>(index)].view->ReadBack();
    if (step > 0) {
        navigator_.Next();
    } else {
        navigator_.Back();
    }
}

void WinWizardSheet::AfterBox() {
    if (!forwardAfterBox_ || !sheet_) return;
    forwardAfterBox_ = false;
    if (navigator_.State() != WizardNavigator::Outcome::Running || !usableForward_) return;
    SendMessageW(sheet_, DM_SETDEFID, static_cast<WPARAM>(GetDlgCtrlID(usableForward_)), 0);
    SendMessageW(sheet_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(usableForward_), TRUE);
}

void WinWizardSheet::Refresh() {
    if (!sheet_ || navigator_.State() != WizardNavigator::Outcome::Running) return;
    const int index = navigator_.CurrentIndex();
    bool pageChanged = false;
    if (index >= 0 && index != shownPage_) {
        shownPage_ = index;
        pageChanged = true;
        SendMessageW(sheet_, PSM_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
    const int buttons = navigator_.Buttons();
    if (buttons != shownButtons_) {
        shownButtons_ = buttons;
        SendMessageW(sheet_, PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(PlatformButtons(buttons)));
    }
    if (navigator_.NextCaption() != shownCaption_) {
        shownCaption_ = navigator_.NextCaption();
        SetDlgItemTextW(sheet_, kNextButton, ControlText(shownCaption_).c_str());
    }
    // The way forward opens again at the job's end (and on the last page):
    // the focus is then on Cancel, where Enter would close the wizard before
    // it shows the outcome, so it moves to the button that goes on.
    HWND forward = GetDlgItem(sheet_, (buttons & kWizardFinish) ? kFinishButton : kNextButton);
    HWND usable = (buttons & (kWizardNext | kWizardFinish)) ? forward : nullptr;
    if (usable != usableForward_) {
        usableForward_ = usable;
        if (usable) {
            SendMessageW(sheet_, DM_SETDEFID, static_cast<WPARAM>(GetDlgCtrlID(usable)), 0);
            SendMessageW(sheet_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(usable), TRUE);
            // A box is up (the sheet is disabled under it, as under "please
            // wait" when the job ends): the focus cannot move now, and the
            // sheet gets back the control it had before, so it moves once
            // the box has closed.
            forwardAfterBox_ = !IsWindowEnabled(sheet_);
        }
    }
    // A page that is shown starts with its first control (the device list
    // waits there for a choice by the arrow keys).
    if (pageChanged) {
        HWND page = slots_[static_cast<size_t>(index)].window;
        HWND first = page ? GetNextDlgTabItem(page, nullptr, FALSE) : nullptr;
        // Not a text pane: a multi-line edit keeps Escape to itself.
        wchar_t kind[16] = {};
        if (first) GetClassNameW(first, kind, 16);
        if (first && std::wstring(kind) != L"Edit")
            SendMessageW(sheet_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(first), TRUE);
    }
    // A disabled button loses the focus to nothing, and the sheet then hears
    // no key at all: Cancel takes it, so Escape still asks the page.
    HWND focus = GetFocus();
    if (!usable && (!focus || !IsWindowEnabled(focus)))
        SendMessageW(sheet_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(sheet_, IDCANCEL)), TRUE);
}
