/*
 * Reads both names as wide text and returns them in UTF-8, empty when the call fails.
 */
#include <windows.h>

#include "base/account.h"
#include "base/wide_text_windows.h"

std::string HostName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &size)) return {};
    // On success size is the length without the terminating zero, unlike in AccountName.
    return Utf8FromWide(std::wstring(name, size));
}

std::string AccountName() {
    wchar_t name[257] = {};  // UNLEN + 1
    DWORD size = 257;
    if (!GetUserNameW(name, &size) || size == 0) return {};
    return Utf8FromWide(std::wstring(name, size - 1));  // the size counted the terminating zero
}
