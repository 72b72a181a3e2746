/*
 * Decides what the roles page shows and whether it is shown at all. Activation reads the installed
 * roles from the device, turns to the journal when there are none, notes them in the session, then
 * fills and marks the tree. Next counts the marks against the limits. The code works on a RoleTree
 * and returns a view, so different front ends can share it.
 */
#include "pages/roles_page_logic.h"

#include "engine/update_journal.h"

#include <algorithm>
#include <array>

#include "base/format.h"
#include "base/little_endian.h"
#include "base/model_names.h"
#include "base/prompter.h"
#include "base/wire_protocol.h"
#include "devicelink/endpoint_pair.h"
#include "devicelink/register_access.h"
#include "engine/update_journal.h"
#include "firmware/fill_role_tree.h"
#include "firmware/role_catalogue.h"
#include "firmware/role_tree.h"
#include "pages/wizard_navigator.h"
#include "pages/wizard_page_table.h"
#include "session/session_images.h"
#include "session/wizard_session.h"

using namespace kpx;

namespace {

// The reply starts with the installed package header: four header words,
// then the id words.
constexpr size_t kInstalledRolesReplyBytes = 64;
constexpr size_t kFirstIdWord = 4;
constexpr size_t kMaxInstalledRoles = kInstalledRolesReplyBytes / 4 - kFirstIdWord;

}  // namespace

std::vector<RoleCode> ReadInstalledRoles() {
    const EndpointPair pair = Session().channel.CommandPair();
    uint32_t count = 0;
    uint32_t ready = 0;
    std::array<uint8_t, kInstalledRolesReplyBytes> reply{};
    uint32_t received = 0;
    if (!ReadWordRegister(pair, reg::INFO_COUNT, count) || !ReadWordRegister(pair, reg::INFO_READY, ready) ||
        !ReadFifoData(pair, reply, received))
        return {};
    // Never past the words the reply carried.
    const size_t available = received / 4 > kFirstIdWord ? received / 4 - kFirstIdWord : 0;
    // The count is the device's own figure, so it is capped by the buffer and by what arrived: a
    // count of 5 with 28 bytes received gives 7 - 4 = 3 roles.
    const size_t n = std::min<size_t>({count, kMaxInstalledRoles, available});
    std::vector<RoleCode> roles;
    for (size_t i = 0; i < n; ++i) roles.push_back(RoleCodeOf(ReadLe32(reply, (kFirstIdWord + i) * 4)));
    return roles;
}

bool MarkInstalledRoles(RoleTree& tree, const std::vector<RoleCode>& installed, bool changeConfiguration) {
    const size_t k = installed.size();
    // Returns before the loop, so the marks the tree already has stay as they are.
    if (k > static_cast<size_t>(firmware::MaxRoles)) return true;
    if (k >= 1) {
        size_t matched = 0;
        for (int i = 0; i < tree.ItemCount(); ++i) {
            const RoleItem* item = tree.Item(i);
            const bool found =
                item && std::find(installed.begin(), installed.end(), RoleCodeOf(item->idWord)) != installed.end();
            // Sets the mark both ways, so a default mark on a role that is not installed is
            // cleared.
            tree.SetChecked(i, found);
            if (found) ++matched;
        }
        // Tree items are counted here, not installed entries: three installed roles with two found
        // in the tree give 2 against 3, and the page is shown. An installed code listed twice but
        // matching one item has the same effect.
        if (matched != k) return true;
    }
    return changeConfiguration;
}

RolesPageView ActivateRolesPage(RoleTree& tree) {
    WizardSession& session = Session();
    RolesPageView view;
    view.buttons = kWizardBack | kWizardNext;
    const Instrument instrument = session.ChosenInstrument();
    view.deviceLine = "Selected device: " + instrument.Label();
    std::vector<RoleCode> installed = ReadInstalledRoles();
    // Only an empty result leads to the journal, and a failed read looks the same as a device that
    // reports no roles.
    if (installed.empty() && !instrument.Series78()) {
        JournalRoles journal = RolesBeforeBrokenUpdate(instrument);
        installed = std::move(journal.roles);
        view.rolesNote = std::move(journal.note);
    }
    Session().jobOutcome.rolesBefore = installed;
    // Must come before the marking, which walks the items already in the tree.
    FillRoleTree(tree);
    // Series 7 and 8 stop at the first operand: their tree is filled but not marked, and the page
    // is passed over.
    const bool show = !instrument.Series78() && MarkInstalledRoles(tree, installed, session.changeConfiguration);
    if (!show) {
        view.accepted = false;
        // Going forward from page 3, a request for page 4 lies ahead and is followed. Going back
        // it lies behind the walk, so the navigator ignores it and tries page 2.
        view.requestPage = kReviewPage;
    }
    return view;
}

int CheckedItemCount(const RoleTree& tree) {
    int checked = 0;
    for (int i = 0; i < tree.ItemCount(); ++i)
        if (tree.IsChecked(i)) ++checked;
    return checked;
}

bool RolesPageNext(const RoleTree& tree) {
    const int checked = CheckedItemCount(tree);
    // Comes before both limits, so neither box can appear for these models.
    if (IsSeries78Model(DeviceModelText(Session()))) return true;
    if (checked == 0) {
        AskOperator({"", kNothingToDoMessage, PromptIcon::None, PromptButtons::Ok, PromptId::NoRolesChosen});
        return false;
    }
    if (checked <= firmware::MaxRoles) return true;
    AskOperator(
        {"", Format(kMaxRolesFormat, firmware::MaxRoles), PromptIcon::None, PromptButtons::Ok, PromptId::TooManyRoles});
    return false;
}
