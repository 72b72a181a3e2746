#include "winapp/win_prompter.h"

#include <windows.h>

#include <chrono>
#include <string>

#include "base/key_hold_off.h"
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

// The box that holds the keys off (base/key_hold_off.h). The platform's box
// runs its own message loop, and a message hook carries no context of its
// own: the one box up on this thread is found here.
struct HeldBox {
    PromptId id;
    ULONGLONG shownAt;
};
thread_local const HeldBox* heldBox = nullptr;

bool IsKeyMessage(UINT message) {
    switch (message) {
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
        case WM_SYSCHAR: return true;
        default: return false;
    }
}

// Every message the box's loop takes passes here first; a key too early
// becomes a message that does nothing.
LRESULT CALLBACK HoldKeysOff(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && heldBox) {
        MSG& message = *reinterpret_cast<MSG*>(lParam);
        const auto since = std::chrono::milliseconds(GetTickCount64() - heldBox->shownAt);
        if (IsKeyMessage(message.message) && !KeyReachesBox(heldBox->id, since)) message.message = WM_NULL;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// For the life of one box of `id`, on the GUI thread.
class KeyHoldOff {
public:
    explicit KeyHoldOff(PromptId id) : box_{id, GetTickCount64()} {
        if (!HoldsKeysOff(id) || heldBox) return;
        hook_ = SetWindowsHookExW(WH_GETMESSAGE, &HoldKeysOff, nullptr, GetCurrentThreadId());
        if (hook_) heldBox = &box_;
    }
    ~KeyHoldOff() {
        if (!hook_) return;
        UnhookWindowsHookEx(hook_);
        heldBox = nullptr;
    }
    KeyHoldOff(const KeyHoldOff&) = delete;
    KeyHoldOff& operator=(const KeyHoldOff&) = delete;

private:
    HeldBox box_;
    HHOOK hook_ = nullptr;
};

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
        int button = 0;
        {
            KeyHoldOff holdOff(prompt.id);
            button = MessageBoxW(nullptr, text.c_str(), caption.c_str(),
                                 BoxIcon(prompt.icon) | BoxButtons(prompt.buttons) | MB_TASKMODAL);
        }
        if (active && IsWindow(active)) SetActiveWindow(active);
        if (afterBox) afterBox();
        // A box with OK alone has one answer, however it was closed (wine
        // gives Escape on it as Cancel, which the job would read as "not
        // done").
        answer = prompt.buttons == PromptButtons::Ok ? PromptAnswer::Ok : AnswerOf(button);
    });
    return answer;
}
