// Prints what a top-level window shows, for the wizard's walk under wine
// (wine_wizard_walk.sh): its caption and its place on the screen ("rect",
// left top width height), then one line per visible control,
// "NUMBER<TAB>CLASS<TAB>TEXT" (line breaks as "\n", UTF-8), the controls of
// the shown page and the sheet's buttons alike. The texts come from the
// controls themselves, as the operator sees them, never from the program.
//   window_texts.exe CAPTION_PREFIX      exit 1 when no such window is up

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                         nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring WindowText(HWND window) {
    const LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(wcslen(text.c_str()));
    return text;
}

std::string OneLine(std::string text) {
    std::string line;
    for (char c : text) {
        if (c == '\r') continue;
        line += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return line;
}

struct Search {
    std::wstring prefix;
    HWND found = nullptr;
};

BOOL CALLBACK FindTopLevel(HWND window, LPARAM data) {
    auto& search = *reinterpret_cast<Search*>(data);
    if (!IsWindowVisible(window)) return TRUE;
    if (WindowText(window).rfind(search.prefix, 0) != 0) return TRUE;
    search.found = window;
    return FALSE;
}

BOOL CALLBACK PrintControl(HWND window, LPARAM) {
    if (!IsWindowVisible(window)) return TRUE;
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    std::printf("%d\t%s\t%s\n", GetDlgCtrlID(window), Utf8(name).c_str(), OneLine(Utf8(WindowText(window))).c_str());
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_texts CAPTION_PREFIX\n");
        return 2;
    }
    Search search{argv[1]};
    EnumWindows(&FindTopLevel, reinterpret_cast<LPARAM>(&search));
    if (!search.found) return 1;
    std::printf("caption\t\t%s\n", Utf8(WindowText(search.found)).c_str());
    RECT rect{};
    GetWindowRect(search.found, &rect);
    std::printf("rect\t\t%ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    EnumChildWindows(search.found, &PrintControl, 0);
    return 0;
}
