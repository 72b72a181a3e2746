#pragma once
// The GUI thread's mailbox: a message-only window that runs work handed to
// it by other threads, waited for (sent) or not (posted), as the job's
// reports and the wizard's posted button sets need.

#include <windows.h>

#include <functional>

class GuiThreadHost {
public:
    // On the GUI thread.
    GuiThreadHost();
    ~GuiThreadHost();
    GuiThreadHost(const GuiThreadHost&) = delete;
    GuiThreadHost& operator=(const GuiThreadHost&) = delete;

    // Runs `work` on the GUI thread and returns once it has run; on that
    // thread itself, at once.
    void Run(const std::function<void()>& work);
    // Queues `work` for the GUI thread and returns at once.
    void Post(std::function<void()> work);

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND window_ = nullptr;
    DWORD threadId_ = 0;
};
