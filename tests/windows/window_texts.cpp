// Prints what a top-level window shows, for the wizard's walk under wine
// (wine_wizard_walk.sh): its caption and its place on the screen ("rect",
// left top width height), then one line per visible control,
// "NUMBER<TAB>CLASS<TAB>TEXT" (line breaks as "\n", UTF-8; a check box's
// line ends in "<TAB>checked" or "<TAB>unchecked"; a list's text is its
// rows, "|" between them, with " [x]" or " [ ]" for a check mark and
// " [selected]"), the controls of
// the shown page and the sheet's buttons alike; last, "focus<TAB><TAB>NUMBER"
// for the control that has the keyboard focus in the window's thread
// (0 when none has, or the focus is in another window, such as a box). The texts come from the
// controls themselves, as the operator sees them, never from the program.
//   window_texts.exe CAPTION_PREFIX [DESKTOP]   exit 1 when no such window is up
// DESKTOP names the desktop the window is on, when it is not the default one
// (wine explorer /desktop=NAME).

#include <windows.h>
#include <commctrl.h>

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

// The rows of a list box, list view or tree view, "|" between them (a list
// view's columns "; " between them), read in the wizard's own process.
class RemoteBuffer {
public:
    RemoteBuffer(HWND window, size_t size) : size_(size) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, process);
        if (process_) address_ = VirtualAllocEx(process_, nullptr, size, MEM_COMMIT, PAGE_READWRITE);
    }
    ~RemoteBuffer() {
        if (address_) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
        if (process_) CloseHandle(process_);
    }
    bool Usable() const { return address_ != nullptr; }
    char* At(size_t offset) const { return static_cast<char*>(address_) + offset; }
    void Write(size_t offset, const void* data, size_t size) const {
        WriteProcessMemory(process_, At(offset), data, size, nullptr);
    }
    void Read(size_t offset, void* data, size_t size) const {
        ReadProcessMemory(process_, At(offset), data, size, nullptr);
    }

private:
    size_t size_;
    HANDLE process_ = nullptr;
    void* address_ = nullptr;
};

constexpr size_t kTextRoom = 512;

std::string RemoteText(const RemoteBuffer& buffer, size_t offset) {
    std::wstring text(kTextRoom, L'\0');
    buffer.Read(offset, text.data(), kTextRoom * sizeof(wchar_t));
    text.resize(wcsnlen(text.c_str(), kTextRoom));
    return Utf8(text);
}

std::string ListViewRows(HWND list) {
    RemoteBuffer buffer(list, sizeof(LVITEMW) + kTextRoom * sizeof(wchar_t));
    if (!buffer.Usable()) return {};
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    const int columns = header ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 1;
    const int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    std::string out;
    for (int row = 0; row < rows; ++row) {
        if (row > 0) out += "|";
        for (int column = 0; column < columns; ++column) {
            LVITEMW item{};
            item.iSubItem = column;
            item.pszText = reinterpret_cast<wchar_t*>(buffer.At(sizeof(LVITEMW)));
            item.cchTextMax = static_cast<int>(kTextRoom);
            buffer.Write(0, &item, sizeof item);
            SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(buffer.At(0)));
            if (column > 0) out += "; ";
            out += RemoteText(buffer, sizeof(LVITEMW));
        }
        const LRESULT state = SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK);
        if (state & LVIS_STATEIMAGEMASK) out += ((state >> 12) - 1) ? " [x]" : " [ ]";
    }
    return out;
}

std::string TreeViewRows(HWND tree) {
    RemoteBuffer buffer(tree, sizeof(TVITEMW) + kTextRoom * sizeof(wchar_t));
    if (!buffer.Usable()) return {};
    std::string out;
    for (auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)); item;
         item = reinterpret_cast<HTREEITEM>(
             SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
        TVITEMW entry{};
        entry.mask = TVIF_TEXT | TVIF_STATE;
        entry.hItem = item;
        entry.stateMask = TVIS_STATEIMAGEMASK;
        entry.pszText = reinterpret_cast<wchar_t*>(buffer.At(sizeof(TVITEMW)));
        entry.cchTextMax = static_cast<int>(kTextRoom);
        buffer.Write(0, &entry, sizeof entry);
        SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(buffer.At(0)));
        buffer.Read(0, &entry, sizeof entry);
        if (!out.empty()) out += "|";
        out += RemoteText(buffer, sizeof(TVITEMW));
        if (entry.state & TVIS_STATEIMAGEMASK) out += ((entry.state >> 12) - 1) ? " [x]" : " [ ]";
    }
    return out;
}

std::string ListBoxRows(HWND list) {
    std::string out;
    const int rows = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    const int selected = static_cast<int>(SendMessageW(list, LB_GETCURSEL, 0, 0));
    for (int row = 0; row < rows; ++row) {
        const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0);
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text.data()));
        text.resize(wcslen(text.c_str()));
        if (row > 0) out += "|";
        out += Utf8(text) + (row == selected ? " [selected]" : "");
    }
    return out;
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
    const LONG_PTR kind = GetWindowLongPtrW(window, GWL_STYLE) & BS_TYPEMASK;
    const bool checkBox = std::wstring(name) == L"Button" && (kind == BS_AUTOCHECKBOX || kind == BS_CHECKBOX);
    const char* state = !checkBox                                                  ? ""
                        : SendMessageW(window, BM_GETCHECK, 0, 0) == BST_CHECKED ? "\tchecked"
                                                                                  : "\tunchecked";
    const std::wstring kindName = name;
    const std::string text = kindName == L"ListBox"          ? ListBoxRows(window)
                             : kindName == L"SysListView32" ? ListViewRows(window)
                             : kindName == L"SysTreeView32" ? TreeViewRows(window)
                                                            : Utf8(WindowText(window));
    std::printf("%d\t%s\t%s%s\n", GetDlgCtrlID(window), Utf8(name).c_str(), OneLine(text).c_str(), state);
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: window_texts CAPTION_PREFIX [DESKTOP]\n");
        return 2;
    }
    if (argc == 3) {
        HDESK desktop = OpenDesktopW(argv[2], 0, FALSE, GENERIC_ALL);
        if (!desktop || !SetThreadDesktop(desktop)) {
            std::fprintf(stderr, "no desktop %ls\n", argv[2]);
            return 1;
        }
    }
    Search search{argv[1]};
    EnumWindows(&FindTopLevel, reinterpret_cast<LPARAM>(&search));
    if (!search.found) return 1;
    std::printf("caption\t\t%s\n", Utf8(WindowText(search.found)).c_str());
    RECT rect{};
    GetWindowRect(search.found, &rect);
    std::printf("rect\t\t%ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    EnumChildWindows(search.found, &PrintControl, 0);
    GUITHREADINFO thread{};
    thread.cbSize = sizeof thread;
    const bool known = GetGUIThreadInfo(GetWindowThreadProcessId(search.found, nullptr), &thread) != 0;
    const bool inside = known && thread.hwndFocus && IsChild(search.found, thread.hwndFocus);
    std::printf("focus\t\t%d\n", inside ? GetDlgCtrlID(thread.hwndFocus) : 0);
    return 0;
}
