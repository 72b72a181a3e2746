#pragma once
// The logic's texts (UTF-8, with "\r\n", lone "\r" or lone "\n" as line
// breaks) as the controls show them: UTF-16 with "\r\n" throughout.

#include <string>

std::wstring ControlText(const std::string& text);
