#pragma once
// The operation page without its widgets: what it shows after loading the
// images, the operation choice, and export mode's package and file.

#include <array>
#include <string>
#include <string_view>

class RoleTree;
class TextPane;

inline constexpr char kUpdateInstruction[] = "Please click Next to update your KPX device.";
inline constexpr char kExportInstruction[] = "Please click Next to export MC firmware.";
inline constexpr char kSelectInstruction[] = "Please select operation.";
inline constexpr char kDefaultExportModel[] = "KPX-630";
inline constexpr const char* kFirmwarePackageColumns[] = {"Device", "Firmware"};

struct FirmwarePackageRow {
    const char* device;
    std::string firmware;
};

// The components text as LoadImages wrote it, split at its first "MC": the
// main package's version text (from three characters after "MC") and what
// the pane keeps (everything before the line break that precedes "MC").
struct ComponentsSplit {
    std::string mcVersion;
    std::string shown;
};
ComponentsSplit SplitComponentsText(std::string_view components);

struct OperationPageView {
    bool accepted = false;  // false: the images could not be loaded (the box has been shown)
    int buttons = 0;
    std::array<FirmwarePackageRow, 3> packages{};
    std::string components;   // the text the components pane keeps
    std::string instruction;  // the instruction line
    bool showOperationBoxes = false;
    bool updateFirmwareChecked = false;
    bool changeConfigurationChecked = false;
    bool showRoleTree = false;
    bool roleTreeEnabled = false;
};

// Activation: loads the images into `components` (the pane is left holding
// the trimmed text), fills the package table and the header presence flags,
// and in export mode fills `roles` and rebuilds the main package from it.
OperationPageView ActivateOperationPage(TextPane& components, RoleTree& roles);

// Export mode's package for the session's model ("KPX-630" when none was
// named): `roles` filled with the roles the model may carry, the main
// package slot rebuilt from the checked ones, the role items released.
void BuildExportPackage(RoleTree& roles);

// modelName + "_" + SlotText(mcSlot), blanks and dots turned into "_".
std::string ProposedExportFileName();

// Writes the main package slot to `path` atomically (a temporary file in the
// same folder, then renamed over the target), so an existing file is never
// left half-written. On failure an "Error" box names the path and the reason
// and the result is false.
bool ExportMainPackage(const std::string& path);

// Next outside export mode: stores the two choices; false (after the "No
// operations selected." box) when neither is chosen.
bool OperationPageNext(bool updateFirmwareChecked, bool changeConfigurationChecked);
