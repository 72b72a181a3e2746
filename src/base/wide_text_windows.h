#pragma once
// UTF-8 text to and from the UTF-16 of the Windows wide-character calls, and
// the system's text for an error code, for the Windows files of the
// platform seams only.

#include <string>

std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const std::wstring& text);

// A UTF-8 path as the wide file calls take it: one that a call would refuse
// for its length (MAX_PATH, less the room CreateDirectory keeps for a file
// name) in the \\?\ form, which names the full path with backslashes and
// passes the limit; a shorter one as it is.
std::wstring WidePath(const std::string& path);

// The text of a GetLastError() code.
std::string SystemErrorText(unsigned long error);
