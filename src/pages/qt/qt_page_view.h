#pragma once
// A page's view over its Qt widgets: each control number bound to the
// widget of the form that carries it.

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "pages/page_view.h"

class QWidget;
class QPlainTextEdit;
class QTreeWidget;
class QtCheckList;
class QtRoleTree;
class QtTextPane;

class QtPageView final : public PageView {
public:
    using SaveFileChooser = std::function<std::optional<std::string>(const std::string& proposedName)>;

    // `page` is the widget whose thread the view lives on and which owns
    // the save dialog.
    explicit QtPageView(QWidget* page);
    ~QtPageView() override;

    // Labels, check boxes, lists, tables and progress bars.
    void Bind(int control, QWidget* widget);
    void BindPane(int control, QPlainTextEdit* edit);
    void BindChecks(int control, QTreeWidget* tree);
    void BindRoles(int control, QTreeWidget* tree);
    // Tests answer the save dialog themselves.
    void SetSaveFileChooser(SaveFileChooser chooser) { chooseFile_ = std::move(chooser); }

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
    QWidget* Widget(int control) const;

    QWidget* page_;
    std::map<int, QWidget*> widgets_;
    std::map<int, std::unique_ptr<QtTextPane>> panes_;
    std::map<int, std::unique_ptr<QtCheckList>> checks_;
    std::map<int, std::unique_ptr<QtRoleTree>> roles_;
    SaveFileChooser chooseFile_;
    std::mutex handover_;
};
