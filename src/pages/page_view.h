#pragma once
// What a page shows, whatever draws it: the pages in wizard_pages.h decide,
// a front end's view puts it on the screen. Controls are named by the
// numbers the dialog templates give them, so the Qt forms (whose widget
// names carry the same numbers) and the Windows templates read alike.
//
// Calls come on the view's own thread, except for RunOnViewThread and
// PostToViewThread, which the job thread uses to reach it.

#include <functional>
#include <optional>
#include <string>
#include <vector>

class CheckList;
class RoleTree;
class TextPane;

enum PageControl : int {
    kComponentsPane = 1001,      // operation page: the images' components
    kDeviceList = 1002,          // device list page: one choice
    kRoleTree = 1003,            // roles page: the roles to install
    kProgressBar = 1004,         // progress page
    kStatusLine = 1005,          // progress page
    kRecoveryCheck = 1007,       // device list page: never shown
    kLogPane = 1009,             // progress page: the job's log
    kDeviceLine = 1010,          // modules and roles pages
    kMessageLine = 1011,         // device list page
    kUpdateFirmwareCheck = 1012,
    kChangeConfigurationCheck = 1013,
    kSummaryText = 1014,      // review page
    kInstructionLine = 1016,  // operation page
    kPromptLine = 1017,       // review page
    kReportPane = 1018,       // completion page: the installed configuration
    kModuleList = 1019,       // modules page
    kPackageTable = 1019,     // operation page
    kOutcomeLine = 1020,      // completion page: SUCCESS or FAILURE
    kExportRoleTree = 1021,   // operation page, export mode
    kEstimateLine = 1022,     // progress page: share done and time left
};

class PageView {
public:
    virtual ~PageView() = default;

    // Texts keep "\r\n" and lone "\r"; a view turns them into line breaks.
    virtual void SetText(int control, const std::string& text) = 0;
    virtual void SetChecked(int control, bool checked) = 0;
    virtual bool IsChecked(int control) const = 0;
    virtual void SetVisible(int control, bool visible) = 0;
    virtual void SetEnabled(int control, bool enabled) = 0;

    // A list of one choice: its rows, the row to select, and the selected
    // row (-1: none).
    virtual void SetItems(int control, const std::vector<std::string>& items) = 0;
    virtual void SelectItem(int control, int index) = 0;
    virtual int SelectedItem(int control) const = 0;
    // A read-only table: rows of column texts.
    virtual void SetRows(int control, const std::vector<std::vector<std::string>>& rows) = 0;

    virtual TextPane& Pane(int control) = 0;
    virtual CheckList& Checks(int control) = 0;
    virtual RoleTree& Roles(int control) = 0;

    virtual void SetProgressRange(int control, int lower, int upper) = 0;
    virtual void SetProgressPosition(int control, int position) = 0;
    virtual void Beep() = 0;

    // Asks where to save a file, given the proposed name; nullopt when the
    // operator cancels.
    virtual std::optional<std::string> AskSaveFile(const std::string& proposedName) = 0;

    // Runs `work` on the view's thread and returns once it has run (at once
    // when called there), as a message sent to a window would.
    virtual void RunOnViewThread(const std::function<void()>& work) = 0;
    // Queues `work` for the view's thread and returns at once.
    virtual void PostToViewThread(std::function<void()> work) = 0;
};
