/*
 * Passes functions to the thread that built the host by sending their addresses as messages to a
 * hidden window. Windows calls Procedure on that thread, which must keep fetching messages for the
 * work to run. Run lends the caller's function; Post gives away a heap copy.
 */
#include "winapp/gui_thread_host.h"

namespace {

constexpr UINT kRunMessage = WM_APP + 1;
constexpr UINT kPostedMessage = WM_APP + 2;
constexpr wchar_t kHostClass[] = L"KpxGuiThreadHost";

}  // namespace

GuiThreadHost::GuiThreadHost() : threadId_(GetCurrentThreadId()) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &GuiThreadHost::Procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kHostClass;
    // The result is ignored: for a second host the class already exists and is used again.
    RegisterClassExW(&windowClass);
    window_ = CreateWindowExW(0, kHostClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                              nullptr);
}

GuiThreadHost::~GuiThreadHost() {
    if (!window_) return;
    // Work posted and never run is freed with the window's queue gone.
    MSG message;
    while (PeekMessageW(&message, window_, kPostedMessage, kPostedMessage, PM_REMOVE))
        delete reinterpret_cast<std::function<void()>*>(message.lParam);
    DestroyWindow(window_);
}

void GuiThreadHost::Run(const std::function<void()>& work) {
    // Without a window the work runs on the calling thread, whichever that is.
    if (GetCurrentThreadId() == threadId_ || !window_) {
        work();
        return;
    }
    // SendMessageW blocks until Procedure returns, so the caller's function outlives its use.
    SendMessageW(window_, kRunMessage, 0, reinterpret_cast<LPARAM>(&work));
}

void GuiThreadHost::Post(std::function<void()> work) {
    auto* posted = new std::function<void()>(std::move(work));
    // Once queued, the copy belongs to Procedure or the destructor; if queueing fails it is freed
    // here, unrun.
    if (!window_ || !PostMessageW(window_, kPostedMessage, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
}

LRESULT CALLBACK GuiThreadHost::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case kRunMessage: (*reinterpret_cast<const std::function<void()>*>(lParam))(); return 0;
        case kPostedMessage: {
            auto* posted = reinterpret_cast<std::function<void()>*>(lParam);
            (*posted)();
            delete posted;
            return 0;
        }
        default: return DefWindowProcW(window, message, wParam, lParam);
    }
}
