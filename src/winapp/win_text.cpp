/*
 * Normalises line breaks byte by byte while the text is still UTF-8, where no multi-byte character
 * contains "\r" or "\n", then widens it once.
 */
#include "winapp/win_text.h"

#include "base/wide_text_windows.h"

std::wstring ControlText(const std::string& text) {
    std::string lines;
    lines.reserve(text.size() + 16);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            lines += "\r\n";
            // Takes the pair as one break: "a\r\nb" keeps one, while "\n\r" becomes two.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            lines += "\r\n";
        } else {
            lines += c;
        }
    }
    return WideFromUtf8(lines);
}
