#pragma once
// A page's view over its dialog's controls, found by their numbers. The
// module list and the role trees keep a plain copy of what the job reads:
// the job thread reads them while the GUI thread shows another page, so it
// never touches a control. The operator's check marks reach the copies when
// the page is left (ReadBack), the only time the logic reads them.

#include <windows.h>
#include <commctrl.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/text_pane.h"
#include "firmware/check_list.h"
#include "firmware/role_tree.h"
#include "pages/page_view.h"

class GuiThreadHost;

class WinTextPane final : public TextPane {
public:
    explicit WinTextPane(HWND edit) : edit_(edit) {}

    void Clear() override;
    // Keeps the last line in view.
    void AppendLog(std::string_view text) override;
    std::string Text() const override { return text_; }

private:
    HWND edit_;
    std::string text_;  // as appended, "\r\n" and lone "\r" kept
};

// A report-style list view with a check box per row.
class WinCheckList final : public CheckList {
public:
    explicit WinCheckList(HWND list) : list_(list) {}

    void Clear() override;
    int RowCount() const override;
    void AppendRow(const std::vector<std::string>& texts, bool checked, ImageSlot* slot) override;
    std::string RowText(int row, int column) const override;
    bool IsChecked(int row) const override;
    void SetChecked(int row, bool checked) override;
    ImageSlot* RowSlot(int row) const override;
    void ReadBack();

private:
    struct Row {
        std::vector<std::string> texts;
        bool checked;
        ImageSlot* slot;
    };
    HWND list_;
    std::vector<Row> rows_;
};

// A tree view with check boxes, its items all at the top level.
class WinRoleTree final : public RoleTree {
public:
    explicit WinRoleTree(HWND tree) : tree_(tree) {}

    void Clear() override;
    int ItemCount() const override;
    void AppendItem(const std::string& text, bool checked, const RoleItem& item) override;
    std::string ItemText(int index) const override;
    bool IsChecked(int index) const override;
    void SetChecked(int index, bool checked) override;
    const RoleItem* Item(int index) const override;
    void ReleaseItem(int index) override;
    void ReadBack();
    // Shown, scrollable and focusable, its check marks fixed.
    void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
    bool ReadOnly() const { return readOnly_; }

private:
    struct Entry {
        std::string text;
        bool checked;
        RoleItem item;
        bool released;
        HTREEITEM handle;
    };
    HWND tree_;
    std::vector<Entry> entries_;
    bool readOnly_ = false;
};

class WinPageView final : public PageView {
public:
    explicit WinPageView(GuiThreadHost& host);
    ~WinPageView() override;

    // The page's window, once the platform has made it.
    void Attach(HWND page) { page_ = page; }
    bool Attached() const { return page_ != nullptr; }

    void BindPane(int control);
    void BindChecks(int control);
    void BindRoles(int control);
    // The operator's check marks into the copies the logic reads.
    void ReadBack();

    void SetText(int control, const std::string& text) override;
    void SetChecked(int control, bool checked) override;
    bool IsChecked(int control) const override;
    void SetVisible(int control, bool visible) override;
    void SetEnabled(int control, bool enabled) override;
    void SetItems(int control, const std::vector<std::string>& items) override;
    void SelectItem(int control, int index) override;
    int SelectedItem(int control) const override;
    void SetRows(int control, const std::vector<std::vector<std::string>>& rows) override;
    TextPane& Pane(int control) override;
    CheckList& Checks(int control) override;
    RoleTree& Roles(int control) override;
    void SetProgressRange(int control, int lower, int upper) override;
    void SetProgressPosition(int control, int position) override;
    void Beep() override;
    std::optional<std::string> AskSaveFile(const std::string& proposedName) override;
    void RunOnViewThread(const std::function<void()>& work) override;
    void PostToViewThread(std::function<void()> work) override;

private:
    HWND Control(int control) const { return GetDlgItem(page_, control); }

    HWND page_ = nullptr;
    GuiThreadHost& host_;
    std::map<int, std::unique_ptr<WinTextPane>> panes_;
    std::map<int, std::unique_ptr<WinCheckList>> checks_;
    std::map<int, std::unique_ptr<WinRoleTree>> roles_;
};

// Adds report columns to a list view: captions and widths in pixels.
void AddListColumns(HWND list, const std::vector<std::string>& captions, const std::vector<int>& widths);
