/*
 * Loads the images, takes the version texts from what loading wrote, and lets the session's flags
 * choose between operation boxes, export and a plain update. The export package is built during
 * activation but written only on Next, so activation must precede both the proposed name and the
 * write. Later pages find the operator's choices in the session.
 */
#include "pages/operation_page_logic.h"

#include "base/atomic_file.h"
#include "base/prompter.h"
#include "base/text_pane.h"
#include "engine/header_file.h"
#include "firmware/fill_role_tree.h"
#include "firmware/image_slot.h"
#include "firmware/load_images.h"
#include "firmware/package_builder.h"
#include "pages/wizard_navigator.h"
#include "session/session_images.h"
#include "session/wizard_session.h"

// For "Boot 1\r\nMC F1.2", "MC" is at 8: the version starts at 11, giving "F1.2", and the first 6
// characters, "Boot 1", are shown.
ComponentsSplit SplitComponentsText(std::string_view components) {
    // Positions as the page has always computed them, with "MC" missing
    // counting as position -1: the version then starts at 2 and nothing of
    // the pane is kept.
    const size_t found = components.find("MC");
    const long p = found == std::string_view::npos ? -1 : static_cast<long>(found);
    ComponentsSplit split;
    const size_t versionAt = static_cast<size_t>(p + 3);
    // substr throws when the start lies past the end, as for a text of just "MC" (size 2, start
    // 3). The version stays empty then.
    if (versionAt < components.size()) split.mcVersion = std::string(components.substr(versionAt));
    // With p below 2, p - 2 would become a huge size_t and keep the whole text instead of none.
    if (p >= 2) split.shown = std::string(components.substr(0, static_cast<size_t>(p - 2)));
    return split;
}

OperationPageView ActivateOperationPage(TextPane& components, RoleTree& roles) {
    WizardSession& session = Session();
    OperationPageView view;
    if (!LoadImages(components, session.packagePath)) {
        AskOperator({"Error", "Incorrect MC header", PromptIcon::Error, PromptButtons::Ok, PromptId::IncorrectHeader});
        return view;
    }
    view.buttons = kWizardNext;

    ComponentsSplit split = SplitComponentsText(components.Text());
    const std::string dpText = HeaderFileVersionText(WizardSession::dpHeaderFileName);
    const std::string hdmiText = HeaderFileVersionText(WizardSession::hdmiHeaderFileName);
    // A version text of "-" stands for no header; anything else marks it present.
    session.dpHeaderPresent = dpText != "-";
    session.hdmiHeaderPresent = hdmiText != "-";
    view.packages = {{{"KPX-6xx", std::move(split.mcVersion)}, {"KPX-7xx DP", dpText}, {"KPX-7xx HDMI", hdmiText}}};
    view.components = std::move(split.shown);
    // The pane still holds the full text from loading, so appending without clearing would show
    // the kept part twice.
    components.Clear();
    components.AppendLog(view.components);

    view.updateFirmwareChecked = session.updateFirmware;
    view.changeConfigurationChecked = session.changeConfiguration;
    view.accepted = true;
    if (!session.restrictedMode) {
        view.instruction = kSelectInstruction;
        view.showOperationBoxes = true;
        return view;
    }
    // A package file named on the command line is not exported: export
    // mode only ever writes what the program carries.
    if (session.exportMode && session.mcSlot && !session.mcSlot->ownsData) {
        view.instruction = kExportInstruction;
        view.showRoleTree = true;
        BuildExportPackage(roles);
        return view;
    }
    // OnWizardNext tests this flag and would otherwise open the save dialog under an instruction
    // to update.
    session.exportMode = false;
    view.instruction = kUpdateInstruction;
    return view;
}

void BuildExportPackage(RoleTree& roles) {
    WizardSession& session = Session();
    // Stored in the session rather than locally, so that ProposedExportFileName starts with the
    // same model.
    if (session.modelName.empty()) session.modelName = kDefaultExportModel;
    FillRoleTree(roles);
    // The tree must be filled by now, since the slot is rebuilt from its checked roles; the items
    // are released only afterwards.
    ApplyRoleSelection(nullptr, &roles);
    FreeRoleItems();
}

// Model "KPX-630" and slot text "F1.2 N3" give "KPX-630_F1_2_N3". Hyphens stay, and without a slot
// the name ends at the underscore.
std::string ProposedExportFileName() {
    const WizardSession& session = Session();
    std::string name = session.modelName + "_" + (session.mcSlot ? SlotText(*session.mcSlot) : std::string());
    for (char& c : name)
        if (c == ' ' || c == '.') c = '_';
    return name;
}

bool ExportMainPackage(const std::string& path) {
    const ImageSlot* slot = Session().mcSlot;
    std::string reason;
    if (!slot || !slot->data) {
        reason = "no main package is loaded";
    } else if (WriteFileAtomically(path, slot->Bytes(), reason)) {
        return true;
    }
    // Reached only on failure, with reason set either above or by WriteFileAtomically.
    AskOperator({"Error", "Could not write " + path + ":\r\n" + reason, PromptIcon::Error, PromptButtons::Ok,
                 PromptId::ExportFailed});
    return false;
}

bool OperationPageNext(bool updateFirmwareChecked, bool changeConfigurationChecked) {
    WizardSession& session = Session();
    // Stored before the check, so a refused Next still leaves both choices cleared in the session.
    session.updateFirmware = updateFirmwareChecked;
    session.changeConfiguration = changeConfigurationChecked;
    if (updateFirmwareChecked || changeConfigurationChecked) return true;
    AskOperator({"", "No operations selected.", PromptIcon::None, PromptButtons::Ok, PromptId::NoOperations});
    return false;
}
