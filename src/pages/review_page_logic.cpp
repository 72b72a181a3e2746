/*
 * Builds the review page's texts and button set from the session alone and changes nothing in it.
 * One flag, whether either operation is chosen, decides the list of operations, the prompt and the
 * buttons together.
 */
#include "pages/review_page_logic.h"

#include "pages/wizard_navigator.h"
#include "session/wizard_session.h"

ReviewTexts ComposeReview(const WizardSession& session) {
    ReviewTexts texts;
    texts.summary = "Selected device: " + session.DeviceLabel() + "\r\n";
    const bool anyOperation = session.updateFirmware || session.changeConfiguration;
    if (anyOperation) {
        texts.summary += "\r\nOperations selected:\r\n";
        if (session.updateFirmware) texts.summary += "\tUpdate device firmware\r\n";
        if (session.changeConfiguration) texts.summary += "\tChange device configuration\r\n";
    }
    texts.summary +=
        "\r\n\r\nIMPORTANT\r\n\r\n- Don't power off the KPX device unless you are instructed to do so.\r\n"
        "- Don't disconnect the KPX device.";
    texts.prompt = anyOperation ? "Click Next to start" : "No actions selected. Click Back to select";
    // Once the set without Next is delivered, the navigator refuses Next before it asks the page,
    // so the job can't be started with no operation chosen.
    texts.buttons = anyOperation ? kWizardBack | kWizardNext : kWizardBack;
    return texts;
}
