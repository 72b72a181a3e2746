/*
 * Decides what the modules page shows and whether Next may leave it, using only the session and a
 * CheckList. Activation fills the list, and ConfirmModuleChoice later reads the check marks from
 * that same list, so activation has to come first. Questions and notices go through AskOperator.
 */
#include "pages/modules_page_logic.h"

#include "engine/model_groups.h"
#include "engine/module_plan.h"
#include "engine/update_journal.h"
#include "firmware/check_list.h"
#include "pages/wizard_navigator.h"
#include "pages/wizard_page_table.h"
#include "session/wizard_session.h"

namespace {

// Where the HDMI group's message sends the operator for the firmware the
// program cannot install.
constexpr char kHdmiFirmwareAddress[] = "https://www.korvani.com/support/kpx-736/firmware";

}  // namespace

// The plan is built before the row count is read, because an empty list is what adds the suffix to
// the device line. An instrument of group None keeps the bare line even with no rows.
ModulesPageView ActivateModulesPage(CheckList& list) {
    WizardSession& session = Session();
    ModulesPageView view;
    view.buttons = kWizardBack | kWizardNext;
    BuildModulePlan(session, list);
    const Instrument instrument = session.ChosenInstrument();
    view.deviceLine = "Selected device: " + instrument.Label();
    view.unfinishedWarning = LastUpdateUnfinishedWarning(instrument);
    if (list.RowCount() == 0 && instrument.Group() != ModelGroup::None) view.deviceLine += kCannotBeUpdatedSuffix;
    view.listEnabled = !session.restrictedMode;
    if (!session.updateFirmware) {
        // Only the main package row may come back: the job start checks it
        // again when roles are to be installed.
        for (int row = 0; row < list.RowCount(); ++row) list.SetChecked(row, false);
        // The view is complete even when refused: the caller still draws the texts and buttons
        // before it follows requestPage.
        view.accepted = false;
        view.requestPage = kRolesPage;
    }
    return view;
}

// The match is case-sensitive and may sit anywhere in column 0. An unchecked BF row does not
// count.
bool BfModuleChecked(const CheckList& list) {
    for (int row = 0; row < list.RowCount(); ++row)
        if (list.IsChecked(row) && list.RowText(row, 0).find("BF") != std::string::npos) return true;
    return false;
}

int CheckedRowCount(const CheckList& list) {
    int checked = 0;
    for (int row = 0; row < list.RowCount(); ++row)
        if (list.IsChecked(row)) ++checked;
    return checked;
}

Prompt NothingToDoMessage(const Instrument& instrument) {
    constexpr char kUnsupported[] =
        "The installed firmware doesn't support\r\nupdate with this utility.\r\n\r\nFirmware should be updated as "
        "described\rin Appendix E of ";
    // The group alone picks the text; the list is not consulted. Dp and Hdmi get a warning that
    // names their manual, None falls through to the plain notice.
    switch (instrument.Group()) {
        case ModelGroup::Dp:
            return {"Info", std::string(kUnsupported) + "KPX-710 User Manual.", PromptIcon::Warning, PromptButtons::Ok,
                    PromptId::NothingToDo};
        case ModelGroup::Hdmi:
            return {"Info",
                    std::string(kUnsupported) + "KPX-736 User Manual.\rPlease download firmware F0.2.5_N1.9.34 from\r" +
                        kHdmiFirmwareAddress,
                    PromptIcon::Warning, PromptButtons::Ok, PromptId::NothingToDo};
        case ModelGroup::None: break;
    }
    return {"Info", "No update needed.", PromptIcon::Information, PromptButtons::Ok, PromptId::UpToDate};
}

bool ConfirmModuleChoice(const CheckList& list) {
    // The question is asked only when a BF row is checked, and any answer but Yes counts as a
    // refusal.
    if (BfModuleChecked(list) && AskOperator({"Attention", kBfConfirmation, PromptIcon::Error, PromptButtons::YesNo,
                                              PromptId::BfConfirmation}) != PromptAnswer::Yes)
        return false;
    // A configuration change is enough by itself: with it chosen, 0 checked rows still pass.
    // Without it, at least one row must be checked.
    if (Session().changeConfiguration || CheckedRowCount(list) > 0) return true;
    AskOperator(NothingToDoMessage(Session().ChosenInstrument()));
    return false;
}
