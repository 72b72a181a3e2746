#include <windows.h>

#include "base/wide_text_windows.h"
#include "devicelink/auto_lock.h"

// The named mutex needs no folder: there is none to find or to check.
LockFolderLocation LocateLockFolder() { return {}; }

std::string LockFolderPath() { return {}; }

bool LockFolderUsable(std::string& problem) {
    problem.clear();
    return true;
}

// Created with initial ownership and released at once: what marks the
// device is the handle, held while the lock lives. When the mutex existed
// already, another program holds the device and the lock keeps nothing.
CAutoLock::CAutoLock(const std::string& deviceId) {
    const std::wstring name = WideFromUtf8("Local\\" + deviceId);
    const HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
    const DWORD error = GetLastError();
    if (!mutex) return;
    ReleaseMutex(mutex);
    if (error == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return;
    }
    lock_ = reinterpret_cast<intptr_t>(mutex);
}

CAutoLock::~CAutoLock() {
    if (lock_ != kNotHeld) CloseHandle(reinterpret_cast<HANDLE>(lock_));
}

// A named mutex carries no text.
std::string LockHolderText(const std::string&) { return {}; }

void CAutoLock::NameHolder() const {}

// A named object lives while a handle of it does: ours keeps it marked.
bool CAutoLock::StillMarks() const { return lock_ != kNotHeld; }
