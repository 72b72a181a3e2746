/*
 * Implements a page's view on Win32 controls, addressed by their control ids. The Bind methods
 * wrap a text pane, check list or role tree and store the wrapper in a map, and must run before
 * Pane, Checks or Roles asks for it. The list and tree wrappers keep their own copy of texts and
 * check marks beside the control. Program changes update both, but the operator's clicks reach
 * only the control, so ReadBack has to run before IsChecked on a wrapper is trusted to show them.
 * Work from other threads goes through GuiThreadHost.
 */
#include "winapp/win_page_view.h"

#include <commdlg.h>

#include "base/wide_text_windows.h"
#include "winapp/gui_thread_host.h"
#include "winapp/win_text.h"

namespace {

std::wstring WideItemText(const std::string& text) { return WideFromUtf8(text); }

// A read-only text pane in a dialog: a multi-line edit asks for every key,
// so Tab, Return and Escape would stay in it (the focus trapped in the log
// at the job's end). It keeps the arrows to scroll; the rest belongs to the
// dialog: Tab moves on, Return is the way forward, Escape is Cancel.
LRESULT CALLBACK PaneKeys(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    // The default answer is taken first and only these bits are cleared, so the edit's wish for
    // arrow keys survives.
    if (message == WM_GETDLGCODE)
        return DefSubclassProc(edit, message, wParam, lParam) & ~(DLGC_WANTALLKEYS | DLGC_WANTTAB | DLGC_WANTMESSAGE);
    return DefSubclassProc(edit, message, wParam, lParam);
}

// A role tree whose check marks are not the operator's (export mode): it
// stays enabled, so its scroll bars and arrows still show every role, but
// neither a click on a check box nor Space changes one.
LRESULT CALLBACK FixedChecks(HWND tree, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
    // The wrapper that BindRoles passed in. It must live as long as the tree gets messages, and
    // its mode is read on each one, so a switch takes effect at once.
    const auto* roles = reinterpret_cast<const WinRoleTree*>(data);
    if (roles->ReadOnly()) {
        switch (message) {
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK: {
                TVHITTESTINFO hit{};
                // The coordinates are signed 16-bit halves: 0xFFFF means -1, not 65535.
                hit.pt = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
                TreeView_HitTest(tree, &hit);
                // Only the check box is blocked; a click on the text still selects the item. The
                // focus is set by hand because the tree never sees this click.
                if (hit.flags & TVHT_ONITEMSTATEICON) {
                    SetFocus(tree);
                    return 0;
                }
                break;
            }
            case WM_KEYDOWN:
            case WM_KEYUP:
            case WM_CHAR:
                // Space has the same value, 0x20, as a key code and as a character, so one test
                // serves all three messages.
                if (wParam == VK_SPACE || wParam == L' ') return 0;
                break;
            default: break;
        }
    }
    return DefSubclassProc(tree, message, wParam, lParam);
}

}  // namespace

void WinTextPane::Clear() {
    text_.clear();
    SetWindowTextW(edit_, L"");
}

// text_ keeps the text as given, while the control gets the form that ControlText makes of it.
void WinTextPane::AppendLog(std::string_view text) {
    text_.append(text);
    const std::wstring shown = ControlText(std::string(text));
    const LRESULT end = SendMessageW(edit_, WM_GETTEXTLENGTH, 0, 0);
    // An empty selection at the end makes EM_REPLACESEL insert there. Without it the new text
    // would overwrite whatever the operator had selected.
    SendMessageW(edit_, EM_SETSEL, static_cast<WPARAM>(end), end);
    SendMessageW(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(shown.c_str()));
    SendMessageW(edit_, EM_SCROLLCARET, 0, 0);
}

void WinCheckList::Clear() {
    rows_.clear();
    ListView_DeleteAllItems(list_);
}

int WinCheckList::RowCount() const { return static_cast<int>(rows_.size()); }

void WinCheckList::AppendRow(const std::vector<std::string>& texts, bool checked, ImageSlot* slot) {
    // Taken before the push, so the new row has the same index in rows_ and in the control. The
    // two must stay in step, because all other methods use one index for both.
    const int row = static_cast<int>(rows_.size());
    rows_.push_back({texts, checked, slot});
    for (size_t column = 0; column < texts.size(); ++column) {
        std::wstring text = WideItemText(texts[column]);
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = row;
        item.iSubItem = static_cast<int>(column);
        item.pszText = text.data();
        // The insert message creates the row with its first column; the other columns can only be
        // set on a row that exists.
        if (column == 0) {
            SendMessageW(list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        } else {
            SendMessageW(list_, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        }
    }
    // Comes last because the mark belongs to an item that must already be in the list.
    ListView_SetCheckState(list_, row, checked);
}

// A column outside the row gives an empty string, but a row outside the list throws from at().
std::string WinCheckList::RowText(int row, int column) const {
    const std::vector<std::string>& texts = rows_.at(static_cast<size_t>(row)).texts;
    return column >= 0 && static_cast<size_t>(column) < texts.size() ? texts[static_cast<size_t>(column)]
                                                                     : std::string();
}

bool WinCheckList::IsChecked(int row) const { return rows_.at(static_cast<size_t>(row)).checked; }

void WinCheckList::SetChecked(int row, bool checked) {
    rows_.at(static_cast<size_t>(row)).checked = checked;
    ListView_SetCheckState(list_, row, checked);
}

ImageSlot* WinCheckList::RowSlot(int row) const { return rows_.at(static_cast<size_t>(row)).slot; }

// Overwrites the stored marks with those on the screen.
void WinCheckList::ReadBack() {
    for (size_t row = 0; row < rows_.size(); ++row)
        rows_[row].checked = ListView_GetCheckState(list_, static_cast<int>(row)) != 0;
}

void WinRoleTree::Clear() {
    entries_.clear();
    TreeView_DeleteAllItems(tree_);
}

int WinRoleTree::ItemCount() const { return static_cast<int>(entries_.size()); }

// Items all go in at the root, in order, so the tree works as a flat list. The handle is stored
// because the control knows its items by handle, not by index.
void WinRoleTree::AppendItem(const std::string& text, bool checked, const RoleItem& item) {
    std::wstring shown = WideItemText(text);
    TVINSERTSTRUCTW insert{};
    insert.hParent = TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT;
    insert.item.pszText = shown.data();
    const auto handle =
        reinterpret_cast<HTREEITEM>(SendMessageW(tree_, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
    TreeView_SetCheckState(tree_, handle, checked);
    entries_.push_back({text, checked, item, false, handle});
}

std::string WinRoleTree::ItemText(int index) const { return entries_.at(static_cast<size_t>(index)).text; }

bool WinRoleTree::IsChecked(int index) const { return entries_.at(static_cast<size_t>(index)).checked; }

void WinRoleTree::SetChecked(int index, bool checked) {
    Entry& entry = entries_.at(static_cast<size_t>(index));
    entry.checked = checked;
    TreeView_SetCheckState(tree_, entry.handle, checked);
}

// The pointer leads into entries_, so it must not be used after Clear.
const RoleItem* WinRoleTree::Item(int index) const {
    const Entry& entry = entries_.at(static_cast<size_t>(index));
    return entry.released ? nullptr : &entry.item;
}

// Only marks the entry: its row, text and check mark stay, and the other indexes do not shift.
// Item returns null for it from then on.
void WinRoleTree::ReleaseItem(int index) { entries_.at(static_cast<size_t>(index)).released = true; }

void WinRoleTree::ReadBack() {
    // The macro gives 1 for checked, 0 for unchecked and -1 for an item without a state image.
    // Comparing with 1 keeps the -1 from counting as checked.
    for (Entry& entry : entries_) entry.checked = TreeView_GetCheckState(tree_, entry.handle) == 1;
}

WinPageView::WinPageView(GuiThreadHost& host) : host_(host) {}

WinPageView::~WinPageView() = default;

void WinPageView::BindPane(int control) {
    HWND edit = Control(control);
    SetWindowSubclass(edit, &PaneKeys, 0, 0);
    panes_[control] = std::make_unique<WinTextPane>(edit);
}

void WinPageView::BindChecks(int control) {
    HWND list = Control(control);
    // Must precede the first AppendRow, since the check marks need the state images this style
    // brings.
    ListView_SetExtendedListViewStyle(list, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    checks_[control] = std::make_unique<WinCheckList>(list);
}

void WinPageView::BindRoles(int control) {
    HWND tree = Control(control);
    // The platform asks for the check boxes after the tree exists, or their
    // state images are missing.
    SetWindowLongPtrW(tree, GWL_STYLE, GetWindowLongPtrW(tree, GWL_STYLE) | TVS_CHECKBOXES);
    auto roles = std::make_unique<WinRoleTree>(tree);
    // Moving the unique_ptr into the map does not move the object, so this address stays good. On
    // a second bind the subclass gets the new pointer before the assignment below destroys the old
    // wrapper.
    SetWindowSubclass(tree, &FixedChecks, 0, reinterpret_cast<DWORD_PTR>(roles.get()));
    roles_[control] = std::move(roles);
}

// Text panes are left out, as they hold no input from the operator.
void WinPageView::ReadBack() {
    for (auto& [control, list] : checks_) list->ReadBack();
    for (auto& [control, tree] : roles_) tree->ReadBack();
}

void WinPageView::SetText(int control, const std::string& text) {
    SetWindowTextW(Control(control), ControlText(text).c_str());
}

void WinPageView::SetChecked(int control, bool checked) {
    SendMessageW(Control(control), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

// Asks the button itself, so unlike the wrappers' marks it needs no ReadBack.
bool WinPageView::IsChecked(int control) const {
    return SendMessageW(Control(control), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void WinPageView::SetVisible(int control, bool visible) { ShowWindow(Control(control), visible ? SW_SHOW : SW_HIDE); }

void WinPageView::SetEnabled(int control, bool enabled) {
    // A bound role tree is made read-only instead of disabled, and FixedChecks then blocks changes
    // to its marks. Other controls are really disabled.
    if (const auto roles = roles_.find(control); roles != roles_.end()) {
        roles->second->SetReadOnly(!enabled);
        return;
    }
    EnableWindow(Control(control), enabled ? TRUE : FALSE);
}

void WinPageView::SetItems(int control, const std::vector<std::string>& items) {
    HWND list = Control(control);
    // Emptying the list box also drops its selection, so SelectedItem gives -1 until a new choice
    // is made.
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    for (const std::string& item : items) {
        const std::wstring text = WideItemText(item);
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
}

// An index of -1 clears the selection, matching what SelectedItem returns for none.
void WinPageView::SelectItem(int control, int index) { SendMessageW(Control(control), LB_SETCURSEL, index, 0); }

int WinPageView::SelectedItem(int control) const {
    const LRESULT selected = SendMessageW(Control(control), LB_GETCURSEL, 0, 0);
    return selected == LB_ERR ? -1 : static_cast<int>(selected);
}

// Writes to the control alone and keeps no copy. On a list bound with BindChecks the wrapper's
// rows would no longer match the screen.
void WinPageView::SetRows(int control, const std::vector<std::vector<std::string>>& rows) {
    HWND list = Control(control);
    ListView_DeleteAllItems(list);
    for (size_t row = 0; row < rows.size(); ++row) {
        for (size_t column = 0; column < rows[row].size(); ++column) {
            std::wstring text = WideItemText(rows[row][column]);
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.iItem = static_cast<int>(row);
            item.iSubItem = static_cast<int>(column);
            item.pszText = text.data();
            SendMessageW(list, column == 0 ? LVM_INSERTITEMW : LVM_SETITEMTEXTW, column == 0 ? 0 : row,
                         reinterpret_cast<LPARAM>(&item));
        }
    }
}

// An id that was never bound throws from at(), here and in the two methods below.
TextPane& WinPageView::Pane(int control) { return *panes_.at(control); }

CheckList& WinPageView::Checks(int control) { return *checks_.at(control); }

RoleTree& WinPageView::Roles(int control) { return *roles_.at(control); }

void WinPageView::SetProgressRange(int control, int lower, int upper) {
    // The 32-bit form of the message, so the limits are not cut to 16 bits.
    SendMessageW(Control(control), PBM_SETRANGE32, static_cast<WPARAM>(lower), upper);
}

void WinPageView::SetProgressPosition(int control, int position) {
    SendMessageW(Control(control), PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void WinPageView::Beep() { MessageBeep(MB_OK); }

std::optional<std::string> WinPageView::AskSaveFile(const std::string& proposedName) {
    // Room for a long path.
    std::wstring file(32768, L'\0');
    const std::wstring proposed = WideFromUtf8(proposedName);
    // Replaces as many characters as it inserts, so the buffer keeps its full length and the zeros
    // behind the name terminate it.
    file.replace(0, proposed.size(), proposed);
    // The list of pairs must end with two nulls: one is written out, the literal adds the other.
    static constexpr wchar_t kFilter[] = L"Firmware File (*.rbf)\0*.rbf\0";
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = GetParent(page_);
    dialog.lpstrFilter = kFilter;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrDefExt = L"rbf";
    // OFN_NOCHANGEDIR keeps the process's current folder, on which relative paths depend, from
    // following the operator's browsing.
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER;
    // Cancel and a failure of the dialog both return zero and look the same to the caller.
    if (!GetSaveFileNameW(&dialog)) return std::nullopt;
    // Cuts at the first null; otherwise the result would carry thousands of trailing nulls.
    file.resize(wcslen(file.c_str()));
    return Utf8FromWide(file);
}

void WinPageView::RunOnViewThread(const std::function<void()>& work) { host_.Run(work); }

void WinPageView::PostToViewThread(std::function<void()> work) { host_.Post(std::move(work)); }

void AddListColumns(HWND list, const std::vector<std::string>& captions, const std::vector<int>& widths) {
    for (size_t column = 0; column < captions.size(); ++column) {
        std::wstring caption = WideItemText(captions[column]);
        LVCOLUMNW entry{};
        entry.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        entry.fmt = LVCFMT_LEFT;
        // A caption without a width gets 80: three captions with widths 120 and 60 give columns of
        // 120, 60 and 80.
        entry.cx = column < widths.size() ? widths[column] : 80;
        entry.pszText = caption.data();
        SendMessageW(list, LVM_INSERTCOLUMNW, column, reinterpret_cast<LPARAM>(&entry));
    }
}
