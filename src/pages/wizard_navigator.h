#pragma once
// Property-sheet navigation without a window toolkit: the wizard sheet's
// rules live here so they can be tested with plain pages, and the Qt sheet
// only mirrors the state into widgets.
//
// The rules that matter:
// - A page's activation may refuse; the sheet then moves on in the direction
//   of travel, and stays where it was when no page accepts.
// - Wizard button sets are posted, never sent: they take effect after the
//   activation that posted them has returned, in the order posted, also when
//   posted from another thread.
// - A page may ask for a given index from inside its own activation: when it
//   then refuses, the walk goes on from that index if it lies ahead in the
//   direction of travel (forward from the device list, the modules page sends
//   it to the roles page), and carries on normally otherwise (so Back passes
//   over the same pages). Outside an activation the page is activated at once.
// - Cancel and the close box ask the current page.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The sheet's buttons as a set of flags. Their names keep clear of the
// platform's own (PSWIZB_* are macros in the Windows headers).
enum WizardButton : int {
    kWizardBack = 1,
    kWizardNext = 2,
    kWizardFinish = 4,
};

class WizardNavigator;

// What the sheet asks of a page. The defaults accept everything.
class WizardPage {
public:
    virtual ~WizardPage() = default;
    // Shown (true) or passed over (false).
    virtual bool OnSetActive() { return true; }
    // Leave in that direction (true) or stay (false).
    virtual bool OnWizardNext() { return true; }
    virtual bool OnWizardBack() { return true; }
    virtual bool OnWizardFinish() { return true; }
    // May the wizard close now?
    virtual bool OnQueryCancel() { return true; }
};

class WizardNavigator {
public:
    enum class Outcome { Running, Finished, Cancelled };

    // Called after every change of page, buttons or caption (on the thread
    // that made it; the posted buttons arrive through DeliverPostedButtons).
    std::function<void()> onChange;
    // Called when a button set has been posted and waits for delivery; the
    // host arranges for DeliverPostedButtons to run on its own thread.
    std::function<void()> onPosted;

    void AddPage(WizardPage* page) { pages_.push_back(page); }
    int PageCount() const { return static_cast<int>(pages_.size()); }

    // Activates the start page (moving forward past refusals).
    void Start(int startIndex = 0);

    // The buttons; each returns whether the page changed or the wizard ended.
    bool Next();
    bool Back();
    bool Finish();
    // Cancel button and close box: true when the current page lets go.
    bool Cancel();

    // From a page, also inside its activation (see above).
    bool SetActivePage(int index);

    // Thread-safe: queues a button set for the next delivery.
    void PostButtons(int buttons);
    // Applies every queued button set in order; run by the host's event loop.
    void DeliverPostedButtons();

    void SetNextCaption(const std::string& caption);

    int CurrentIndex() const { return current_; }
    int Buttons() const { return buttons_; }
    const std::string& NextCaption() const { return nextCaption_; }
    Outcome State() const { return outcome_; }

private:
    // Tries index, then onwards in the given direction, until a page accepts.
    bool MoveFrom(int index, int step);
    void Changed();

    std::vector<WizardPage*> pages_;
    int current_ = -1;
    int buttons_ = 0;
    // With its access key (Alt+N), as the platform's own Next button has it.
    std::string nextCaption_ = "&Next >";
    Outcome outcome_ = Outcome::Running;
    bool activating_ = false;
    int requested_ = -1;

    std::mutex postedMutex_;
    std::vector<int> posted_;
};
