#include "winapp/win_prompter.h"

#include <windows.h>

#include <string>

#include "pages/wizard_prompt_text.h"
#include "winapp/gui_thread_host.h"
#include "winapp/win_text.h"

namespace {

UINT BoxIcon(PromptIcon icon) {
    switch (icon) {
        case PromptIcon::Error: return MB_ICONERROR;
        case PromptIcon::Warning: return MB_ICONWARNING;
        case PromptIcon::Information: return MB_ICONINFORMATION;
        case PromptIcon::Question: return MB_ICONQUESTION;
        case PromptIcon::None: break;
    }
    return 0;
}

UINT BoxButtons(PromptButtons buttons) {
    switch (buttons) {
        case PromptButtons::OkCancel: return MB_OKCANCEL;
        case PromptButtons::YesNo: return MB_YESNO;
        case PromptButtons::Ok: break;
    }
    return MB_OK;
}

PromptAnswer AnswerOf(int button) {
    switch (button) {
        case IDYES: return PromptAnswer::Yes;
        case IDNO: return PromptAnswer::No;
        case IDCANCEL: return PromptAnswer::Cancel;
        default: return PromptAnswer::Ok;
    }
}

}  // namespace

std::wstring ApplicationTitle() {
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    const size_t slash = path.find_last_of(L"\\/");
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos && dot > 0) name.resize(dot);
    return name;
}

PromptAnswer WinPrompter::Ask(const Prompt& prompt) {
    PromptAnswer answer = PromptAnswer::Cancel;
    host_.Run([&] {
        const std::wstring caption = prompt.caption.empty() ? ApplicationTitle() : ControlText(prompt.caption);
        const std::wstring text = ControlText(WizardPromptText(prompt));
        // Task-modal: no owner, and the wizard takes no input meanwhile.
        // The window that was active gets the keys back afterwards (wine
        // leaves no window active after an ownerless box).
        HWND active = GetActiveWindow();
        const int button = MessageBoxW(nullptr, text.c_str(), caption.c_str(),
                                       BoxIcon(prompt.icon) | BoxButtons(prompt.buttons) | MB_TASKMODAL);
        if (active && IsWindow(active)) SetActiveWindow(active);
        // A box with OK alone has one answer, however it was closed (wine
        // gives Escape on it as Cancel, which the job would read as "not
        // done").
        answer = prompt.buttons == PromptButtons::Ok ? PromptAnswer::Ok : AnswerOf(button);
    });
    return answer;
}
