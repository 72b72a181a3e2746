/*
 * Moves the wizard between pages and keeps its current page, buttons, caption and outcome. Next,
 * Back and Finish first check that the wizard is running, a page is current and the button is in
 * the delivered set; then the page is asked, and MoveFrom does any walking. The mutex guards only
 * the queue of posted buttons, so the other state needs calls from a single thread.
 */
#include "pages/wizard_navigator.h"

void WizardNavigator::Start(int startIndex) { MoveFrom(startIndex, +1); }

bool WizardNavigator::MoveFrom(int index, int step) {
    for (int i = index; i >= 0 && i < PageCount();) {
        // While this is set, SetActivePage only notes its index instead of starting a second walk
        // inside this one. Clearing the request keeps one page's wish from reaching the next.
        activating_ = true;
        requested_ = -1;
        const bool accepted = pages_[i]->OnSetActive();
        activating_ = false;
        if (accepted) {
            current_ = i;
            Changed();
            return true;
        }
        // A refusing page that asked for a page further along the way sends
        // the walk there; one behind it cannot turn the walk around, so that
        // Back passes over pages that only ever point forward.
        const bool requestAhead = requested_ >= 0 && (requested_ - i) * step > 0;
        // Either way the index moves strictly in the direction of travel, so the walk must end.
        i = requestAhead ? requested_ : i + step;
    }
    return false;
}

bool WizardNavigator::Next() {
    if (outcome_ != Outcome::Running || current_ < 0 || !(buttons_ & kWizardNext)) return false;
    if (!pages_[current_]->OnWizardNext()) return false;
    return MoveFrom(current_ + 1, +1);
}

bool WizardNavigator::Back() {
    if (outcome_ != Outcome::Running || current_ < 0 || !(buttons_ & kWizardBack)) return false;
    if (!pages_[current_]->OnWizardBack()) return false;
    return MoveFrom(current_ - 1, -1);
}

bool WizardNavigator::Finish() {
    if (outcome_ != Outcome::Running || current_ < 0 || !(buttons_ & kWizardFinish)) return false;
    if (!pages_[current_]->OnWizardFinish()) return false;
    outcome_ = Outcome::Finished;
    Changed();
    return true;
}

bool WizardNavigator::Cancel() {
    // A wizard that has already ended lets the close go through without asking the page again.
    if (outcome_ != Outcome::Running) return true;
    if (current_ >= 0 && !pages_[current_]->OnQueryCancel()) return false;
    outcome_ = Outcome::Cancelled;
    Changed();
    return true;
}

bool WizardNavigator::SetActivePage(int index) {
    if (index < 0 || index >= PageCount()) return false;
    if (activating_) {
        requested_ = index;
        return true;
    }
    // Asking for the current page counts as forward and activates it again.
    const int step = index < current_ ? -1 : +1;
    return MoveFrom(index, step);
}

void WizardNavigator::PostButtons(int buttons) {
    {
        std::lock_guard lock(postedMutex_);
        posted_.push_back(buttons);
    }
    // Called after the lock is released, so a host that delivers at once doesn't block on the same
    // mutex.
    if (onPosted) onPosted();
}

void WizardNavigator::DeliverPostedButtons() {
    std::vector<int> posted;
    {
        std::lock_guard lock(postedMutex_);
        posted.swap(posted_);
    }
    if (posted.empty()) return;
    // The last set wins: 4 followed by 0 leaves no button enabled, with a single change call.
    for (int buttons : posted) buttons_ = buttons;
    Changed();
}

void WizardNavigator::SetNextCaption(const std::string& caption) {
    nextCaption_ = caption;
    Changed();
}

void WizardNavigator::Changed() {
    if (onChange) onChange();
}
