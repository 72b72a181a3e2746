#pragma once
// UTF-8 text to and from the UTF-16 of the Windows wide-character calls, and
// the system's text for an error code, for the Windows files of the
// platform seams only.

#include <string>

std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const std::wstring& text);

// The text of a GetLastError() code.
std::string SystemErrorText(unsigned long error);
