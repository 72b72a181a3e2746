// The whole wizard against simulated instruments: the real sheet and pages,
// the embedded images, the simulated bus in virtual time and scripted
// answers to every box. The job thread really runs; the tests wait on the
// sheet's state, never on time.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "engine/history_journal.h"
#include "app/qt_prompter.h"
#include "app/wizard_sheet.h"
#include "app/wizard_signals.h"
#include "base/clock.h"
#include "devicelink/auto_lock.h"
#include "devicelink/usbdriver/simulated_usb_bus.h"
#include "engine/header_file.h"
#include "engine/update_job.h"
#include "firmware/image_store.h"
#include "firmware/image_table.h"
#include "firmware/package_builder.h"
#include "gated_prompter.h"
#include "pages/modules_page_logic.h"
#include "pages/qt/operation_page.h"
#include "pages/qt/qt_text.h"
#include "pages/progress_page_logic.h"
#include "pages/wizard_page_table.h"
#include "qt_test_app.h"
#include "session/wizard_session.h"
#include "support/file_contents.h"

namespace {

namespace fs = std::filesystem;

// Drives the complete wizard by its buttons and keys and checks what the operator would see: page,
// labels, log, report and boxes. Tests attach instruments as they need them, call Start and move
// on with Click or Key. The job runs on its own thread, so a test that must look inside it holds
// the prompter at a chosen text, waits for Holding, checks the wizard and then calls Release.
// JobEnded tells when the progress page can be left. The pages share one session, which the
// fixture resets before and after each test.
constexpr char kLabel[] = "KPX-630 [A1B2C3D4]";

class WizardEndToEndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureQApplication(); }

    WizardEndToEndTest()
        : folder_(fs::temp_directory_path() / ("kpx-e2e-" + std::to_string(::getpid()))),
          useClock_(clock),
          useBus_(bus),
          usePrompter_(prompter) {
        ResetSession();
        ResetImageTable();
        // The path depends only on the process id, so the tests of one process use the same folder
        // one after another. A leftover link would make create_symlink below throw.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // The programs' folder holds the image store, as an installation does.
        fs::create_symlink(fs::path(KPX_IMAGE_STORE_DIR) / kImageStoreFileName, folder_ / kImageStoreFileName);
        useDirectory_ = std::make_unique<ScopedProgramDirectory>(folder_.string());
    }
    ~WizardEndToEndTest() override {
        // Released first: an ASSERT that left the test early may have left the job thread held at
        // a box, and nothing after this line would let it go on. The wizard goes next, while the
        // session, the bus and the prompter it worked with are still in place.
        prompter.Release();
        wizard_.reset();
        ResetSession();
        ResetImageTable();
        fs::remove_all(folder_);
    }

    // The default arguments give the instrument that kLabel names. The bus keeps the instrument;
    // the reference lets a test set faults later, after the first pages have used it.
    SimInstrument& Attach(const std::string& model = "KPX-630", const std::string& serial = "A1B2C3D4") {
        SimInstrumentConfig config = DefaultInstrumentConfig(model, serial);
        config.timing = SimTiming::ZeroLatency();
        return bus.AddInstrument(config);
    }

    // `tail` is the command line the sheet parses: empty for the restricted update, "config" or
    // "export" for the other modes. Button sets arrive as posted events, so one pass of events
    // after Begin is needed before the first Click can rely on them.
    CKPXConfigWizard& Start(const std::string& tail) {
        wizard_ = std::make_unique<CKPXConfigWizard>(tail);
        wizard_->Begin();
        QApplication::processEvents();
        return *wizard_;
    }

    // Runs the GUI thread's events until `done` holds; a real-time guard
    // turns a hang into a failure.
    bool WaitFor(const std::function<bool()>& done) {
        // The condition is tested before any event runs, so one that already holds returns at
        // once. The limit is 120,000 ms, two minutes, and is looked at only between passes: a
        // handler that never returns is not cut short.
        QElapsedTimer guard;
        guard.start();
        while (!done()) {
            if (guard.elapsed() > 120'000) return false;
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        }
        return true;
    }

    // Both captions go through ShownCaption, so "Next >" finds the button whose text is "&Next >".
    // isVisibleTo is used because many tests never show the wizard, and isVisible would then be
    // false for every button. A null result means that the button is not offered, which some tests
    // check for.
    QPushButton* Button(const QString& text) {
        for (QPushButton* button : wizard_->findChildren<QPushButton*>())
            if (ShownCaption(button->text()) == ShownCaption(text) && button->isVisibleTo(wizard_.get())) return button;
        return nullptr;
    }
    // Clicks an enabled button and lets the posted button sets arrive.
    void Click(const char* text) {
        QPushButton* button = Button(QString::fromUtf8(text));
        // A failed ASSERT here returns from Click only, not from the test. Callers therefore check
        // the page or the state after a click.
        ASSERT_NE(button, nullptr) << text;
        // QAbstractButton::click does nothing on a disabled button, so without this check a dead
        // button would look like a page that refused to move.
        ASSERT_TRUE(button->isEnabled()) << text;
        button->click();
        QApplication::processEvents();
    }
    // Control ids repeat between pages: look in the page shown, else
    // anywhere.
    QWidget* ShownPage() {
        // The page table entry at the current index gives the object name of the page. This needs
        // a valid index, so it is used only after Start.
        return wizard_->findChild<QWidget*>(QString::fromUtf8(kWizardPages[static_cast<size_t>(Page())].className));
    }
    template <typename Widget>
    Widget* Find(const char* name) {
        Widget* widget = ShownPage()->findChild<Widget*>(QString::fromUtf8(name));
        if (!widget) widget = wizard_->findChild<Widget*>(QString::fromUtf8(name));
        // ASSERT cannot be used in a function that returns a value. A missing control is reported
        // by name here and null goes back to the caller.
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Looks for a text edit in the page shown, then in the whole wizard, and only then for a
    // label. The wider search lets a test read the log of the progress page while the completion
    // page is shown. An edit on another page wins over a label of the same name on this one.
    std::string Text(const char* name) {
        if (auto* edit = ShownPage()->findChild<QPlainTextEdit*>(QString::fromUtf8(name)))
            return edit->toPlainText().toStdString();
        if (auto* edit = wizard_->findChild<QPlainTextEdit*>(QString::fromUtf8(name)))
            return edit->toPlainText().toStdString();
        return Find<QLabel>(name)->text().toStdString();
    }
    int Page() const { return wizard_->Navigator().CurrentIndex(); }
    // Next is also offered on earlier pages under another caption, so the caption has to match as
    // well. The set is compared for equality: Next together with another button does not count as
    // the end.
    bool JobEnded() {
        return wizard_->Navigator().Buttons() == kWizardNext && wizard_->Navigator().NextCaption() == kCompletedCaption;
    }
    // Each row becomes one string, such as "UX checked", so a single comparison covers the number
    // of modules, their order and their check marks. A row without a full check mark gives the
    // bare text.
    std::vector<std::string> ModuleRows() {
        std::vector<std::string> rows;
        QTreeWidget* list = Find<QTreeWidget>("list1019_modules");
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = list->topLevelItem(i);
            rows.push_back(item->text(0).toStdString() + (item->checkState(0) == Qt::Checked ? " checked" : ""));
        }
        return rows;
    }
    // Review page to completion page through the job.
    void RunTheJob() {
        // For jobs that no box holds up: with a hold set, the wait below would run into its time
        // limit.
        ASSERT_EQ(Page(), kReviewPage);
        Click("Next >");
        ASSERT_TRUE(WaitFor([this] { return JobEnded(); }));
        // The end of the job does not turn the page by itself; the renamed Next button does.
        Click(kCompletedCaption);
        ASSERT_EQ(Page(), kCompletionPage);
    }

    const fs::path folder_;
    VirtualClock clock;
    SimulatedUsbBus bus;
    GatedPrompter prompter;

private:
    // Members are destroyed in reverse order. These three are built from the clock, bus and
    // prompter above, so they must stay declared after them, to be undone while those objects
    // still exist.
    ScopedProcessClock useClock_;
    ScopedProcessUsbBus useBus_;
    ScopedPrompter usePrompter_;
    // Held by pointer because it can be made only after the constructor has created the folder and
    // put the image store into it.
    std::unique_ptr<ScopedProgramDirectory> useDirectory_;
    std::unique_ptr<CKPXConfigWizard> wizard_;
};

// Walks the default mode from the first page to the last. The job is held once, at the first power
// cycle, so that the running wizard can be examined at a fixed point; the two later power cycles
// pass without a hold.
TEST_F(WizardEndToEndTest, RestrictedUpdateOfAKpx630EndsInSuccess) {
    Attach();
    CKPXConfigWizard& wizard = Start("");
    EXPECT_TRUE(wizard.windowTitle().contains(QStringLiteral("simulated"))) << "never taken for a real update";
    ASSERT_EQ(Page(), kOperationPage);
    EXPECT_EQ(Text("label1016_instruction"), "Please click Next to update your KPX device.");
    EXPECT_FALSE(Find<QCheckBox>("check1012_updateFirmware")->isVisibleTo(&wizard));

    Click("Next >");
    ASSERT_EQ(Page(), kModulesPage) << "the one instrument was opened and the device list passed over";
    EXPECT_EQ(Text("label1010_device"), std::string("Selected device: ") + kLabel);
    EXPECT_EQ(ModuleRows(), (std::vector<std::string>{"UX checked", "UF checked", "BF checked", "MC checked"}));
    EXPECT_FALSE(Find<QTreeWidget>("list1019_modules")->isEnabled()) << "restricted mode: the plan stands";

    // Scripted before the click, because the page asks while it handles Next; an answer given
    // afterwards would come too late.
    prompter.Answer(PromptAnswer::Yes);  // the BF confirmation
    Click("Next >");
    ASSERT_EQ(Page(), kReviewPage) << "roles 4, 11, 5 and 8 installed: nothing to decide";
    EXPECT_EQ(Text("label1017_prompt"), "Click Next to start");

    // Set before the job starts, or the job thread could pass the first power cycle before the
    // hold is in place.
    prompter.HoldAt(kPowerCycleInstructions);
    Click("Next >");
    ASSERT_EQ(Page(), kProgressPage);
    // From here until Release the job thread stands still inside the box, so the checks in between
    // do not race with it.
    ASSERT_TRUE(WaitFor([this] { return prompter.Holding(); }));
    EXPECT_EQ(wizard.Navigator().Buttons(), 0) << "no button while the job runs";
    // Starting the job posts a set with Finish; by now the progress page must have replaced it.
    EXPECT_EQ(Button(QStringLiteral("Finish")), nullptr);
    // Cancel is not part of the Buttons() set, so it can still be pressed when that set is 0.
    Click("Cancel");
    EXPECT_EQ(wizard.Navigator().State(), WizardNavigator::Outcome::Running) << "Cancel refused during the job";
    EXPECT_EQ(prompter.Count(kWaitForJobMessage), 1);
    // The log lines may still be on their way to the page when the hold is reached, so the text is
    // waited for. The lock check below also needs the device to be closed already.
    ASSERT_TRUE(WaitFor([this] { return Text("edit1009_log").find("Closed the device...") != std::string::npos; }));
    EXPECT_TRUE(Text("edit1009_log").starts_with(std::string(kLabel) + "\nPart UX ->UX ")) << Text("edit1009_log");
    // This asks a second, temporary lock on the same serial number. False means that the probe did
    // not get it, because the wizard's own lock still has it. The lock therefore outlasts the
    // closed device.
    EXPECT_FALSE(CAutoLock("A1B2C3D4").Held()) << "held while the instrument is off";
    prompter.Release();

    ASSERT_TRUE(WaitFor([this] { return JobEnded(); }));
    // Four modules are written but only three ask for a power cycle; MC needs none. The count
    // includes the one that was held.
    EXPECT_EQ(prompter.Count(kPowerCycleInstructions), 3) << "UX, UF and BF each need a power cycle";
    EXPECT_TRUE(Text("label1005_status").starts_with("Completed in ")) << Text("label1005_status");
    QProgressBar* bar = Find<QProgressBar>("progress1004_bar");
    EXPECT_GT(bar->maximum(), 9000) << "about 10000 units of the job's bytes";
    EXPECT_EQ(bar->value(), bar->maximum()) << "full at the end";
    // The whole job's share and time left, as kpxupdate shows them.
    EXPECT_TRUE(WaitFor([this] { return Text("label_estimate") == "100 % done, 0:00 left"; }))
        << Text("label_estimate");
    EXPECT_FALSE(CAutoLock("A1B2C3D4").Held()) << "held after the job";
    Click(kCompletedCaption);
    ASSERT_EQ(Page(), kCompletionPage);
    EXPECT_EQ(Text("label1020_outcome"), "SUCCESS") << Text("edit1018_report");
    EXPECT_FALSE(CAutoLock("A1B2C3D4").Held()) << "held after the report";
    const std::string report = Text("edit1018_report");
    // A module counts only at the start of a line. The first line has no line break before it,
    // hence the separate starts_with.
    for (const char* module : {"UX ", "UF ", "BF ", "MC "})
        EXPECT_TRUE(report.starts_with(module) || report.find(std::string("\n") + module) != std::string::npos)
            << module << " in " << report;
    EXPECT_EQ(report.find("Error reading version"), std::string::npos) << report;
    EXPECT_EQ(report.find("To be updated"), std::string::npos) << report;

    Click("Finish");
    EXPECT_EQ(wizard.Navigator().State(), WizardNavigator::Outcome::Finished);
}

// Turns the firmware update off and the configuration change on, so that the job writes the main
// package alone and never asks for a power cycle.
TEST_F(WizardEndToEndTest, ConfigurationModeChangesTheRolesOfAKpx630) {
    Attach();
    CKPXConfigWizard& wizard = Start("config");
    EXPECT_EQ(Text("label1016_instruction"), "Please select operation.");
    Find<QCheckBox>("check1012_updateFirmware")->setChecked(false);
    Find<QCheckBox>("check1013_changeConfiguration")->setChecked(true);
    Click("Next >");
    ASSERT_EQ(Page(), kRolesPage) << "no firmware update: the modules page passes itself over";

    // Role 8 (HDMI source) out, role 3 (DisplayPort MST source) in.
    QTreeWidget* tree = Find<QTreeWidget>("tree1003_roles");
    // Collects the captions that were checked, to look for them again in the final report.
    std::vector<std::string> chosen;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree->topLevelItem(i);
        const std::string text = item->text(0).toStdString();
        // Keeps what is installed except the HDMI source, and adds the MST source. With four roles
        // installed that gives 4 - 1 + 1 = 4, which the ASSERT after the loop checks. Only the
        // start of the MST caption is compared, which leaves the rest of it open.
        const bool take = text != "HDMI Reference Source (HDCP 2.3)" &&
                          (item->checkState(0) == Qt::Checked || text.starts_with("DisplayPort Reference Source (MST"));
        item->setCheckState(0, take ? Qt::Checked : Qt::Unchecked);
        if (take) chosen.push_back(text);
    }
    ASSERT_EQ(chosen.size(), 4u);
    Click("Next >");
    ASSERT_EQ(Page(), kReviewPage);
    EXPECT_NE(Text("label1014_summary").find("\tChange device configuration\n"), std::string::npos);
    RunTheJob();
    EXPECT_EQ(Text("label1020_outcome"), "SUCCESS") << Text("edit1018_report");
    const std::string report = Text("edit1018_report");
    // The " [" after the name makes the whole caption match, so a role whose name merely begins
    // another role's name is not mistaken for it.
    for (const std::string& role : chosen) EXPECT_NE(report.find("   " + role + " ["), std::string::npos) << role;
    EXPECT_EQ(report.find("HDMI Reference Source"), std::string::npos) << report;
    EXPECT_EQ(prompter.Count(kPowerCycleInstructions), 0) << "only the main package was written";
    (void)wizard;
}

// No instrument is attached: the export works from the image store alone. The first export
// succeeds and must ask nothing; the second goes to a folder that does not exist and must show
// exactly one box.
TEST_F(WizardEndToEndTest, ExportModeWritesThePackageOfTheCheckedRoles) {
    CKPXConfigWizard& wizard = Start("export");
    ASSERT_EQ(Page(), kOperationPage);
    EXPECT_EQ(Text("label1016_instruction"), "Please click Next to export MC firmware.");
    QTreeWidget* tree = Find<QTreeWidget>("tree1021_roles");
    EXPECT_TRUE(tree->isVisibleTo(&wizard));
    EXPECT_FALSE(tree->isEnabled());
    EXPECT_EQ(tree->topLevelItemCount(), 6) << "the roles a KPX-630 may carry";

    auto* page = static_cast<CInfoPage*>(wizard.findChild<QWidget*>(QStringLiteral("CInfoPage")));
    std::string proposed;
    std::string target = (folder_ / "export.rbf").string();
    // Stands in for the file dialog. It captures `target` by reference, so assigning a new path
    // further down redirects the second export without another chooser.
    page->SetSaveFileChooser([&](const std::string& name) -> std::optional<std::string> {
        proposed = name;
        return target;
    });
    Click("Next >");
    EXPECT_EQ(Page(), kOperationPage) << "export mode never leaves the first page";
    EXPECT_TRUE(proposed.starts_with("KPX-630_MC_")) << proposed;
    EXPECT_EQ(proposed.find('.'), std::string::npos) << proposed;
    // The slot is filled while Next is handled, so it is read only after the click.
    const ImageSlot& slot = *Session().mcSlot;
    ASSERT_TRUE(slot.ownsData) << "the package built from the checked roles";
    const std::vector<uint8_t> written = FileBytes(target);
    // The sizes must agree before std::equal runs, since it reads as many bytes from slot.data as
    // were written to the file.
    ASSERT_EQ(written.size(), slot.size);
    EXPECT_TRUE(std::equal(written.begin(), written.end(), slot.data));
    EXPECT_EQ(prompter.Texts(), std::vector<std::string>{});

    // A folder that cannot be written: the box says where and why.
    target = (folder_ / "no such folder" / "export.rbf").string();
    Click("Next >");
    const std::vector<std::string> texts = prompter.Texts();
    // Exactly one text over both exports, so the first one stayed silent.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find(target), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("No such file or directory"), std::string::npos) << texts[0];
    EXPECT_EQ(Page(), kOperationPage);
    Click("Cancel");
    EXPECT_EQ(wizard.Navigator().State(), WizardNavigator::Outcome::Cancelled);
}

TEST_F(WizardEndToEndTest, AFailingInstrumentEndsInFailureWithTheJobsMessage) {
    SimInstrument& kpx = Attach();
    CKPXConfigWizard& wizard = Start("");
    Click("Next >");
    prompter.Answer(PromptAnswer::Yes);
    Click("Next >");
    ASSERT_EQ(Page(), kReviewPage);
    // The fault is set only on the review page, when the earlier pages have already used the
    // instrument. The job is then the first to meet it.
    SimFaults faults;
    faults.errorAt = SimErrorPoint::Start;
    kpx.SetFaults(faults);
    // Must be set before the job writes its history. The entry read back below is recognised by
    // this name.
    Session().journalProgram = "kpxconfig test";
    RunTheJob();
    const std::string outcome = Text("label1020_outcome");
    EXPECT_TRUE(outcome.starts_with("FAILURE: *** ")) << outcome;
    EXPECT_EQ(outcome, "FAILURE: " + Session().jobError);
    EXPECT_NE(Text("edit1009_log").find(Session().jobError), std::string::npos);
    // The wizard keeps the same history as kpxupdate: the update ended, UX
    // refused at its start and untouched.
    const std::vector<HistoryEntry> history = ReadHistory(UpdateHistoryPath());
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history.back().program, "kpxconfig test");
    // The wizard's history record is the result record kpxupdate writes.
    EXPECT_EQ(history.back().outcome, "failure");
    EXPECT_EQ("FAILURE: " + history.back().error, outcome);
    ASSERT_FALSE(history.back().modules.empty());
    EXPECT_EQ(history.back().modules[0].module, "UX");
    EXPECT_EQ(history.back().modules[0].state, ModuleState::NotStarted);
    EXPECT_EQ(history.back().modules[0].error, Session().jobError);
    // After the job Cancel closes the wizard at once.
    Click("Cancel");
    EXPECT_EQ(wizard.Navigator().State(), WizardNavigator::Outcome::Cancelled);
}

// With a single instrument the device list never stays on screen. When it is entered by Back it
// has to pass itself over backwards, to the operation page; going forwards would return the
// operator to the modules page each time.
TEST_F(WizardEndToEndTest, BackFromTheModulesPageWhenTheDeviceListPassedItselfOver) {
    Attach();
    Start("");
    Click("Next >");
    ASSERT_EQ(Page(), kModulesPage);
    Click("< &Back");
    EXPECT_EQ(Page(), kOperationPage) << "the device list reopened the one instrument and passed itself over again";
    EXPECT_EQ(Session().DeviceLabel(), kLabel);
    EXPECT_FALSE(CAutoLock("A1B2C3D4").Held()) << "opened again, so held again";
    // The way forward must work a second time, although the instrument is already open.
    Click("Next >");
    EXPECT_EQ(Page(), kModulesPage);
}

// An operator who never touches the mouse: the focus goes where Tab takes
// it, and Return, Escape and the access keys do the rest.
class WizardKeyboardTest : public WizardEndToEndTest {
protected:
    CKPXConfigWizard& StartShown(const std::string& tail) {
        CKPXConfigWizard& wizard = Start(tail);
        // Keyboard focus belongs to an active window. Without showing the wizard and waiting for
        // it to become active, focusWidget() could be null and Key would fail.
        wizard.show();
        wizard.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&wizard));
        QApplication::processEvents();
        return wizard;
    }
    // One key to whatever has the focus, then the posted button sets arrive.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Asked anew for each key, because a page change moves the focus. QTest sends the key to
        // the widget it is given, so the one with the focus has to be looked up.
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << "no control has the focus";
        QTest::keyClick(focus, key, modifiers);
        QApplication::processEvents();
    }
    bool TabTo(QWidget* target) {
        // Some control must already have the focus, as after StartShown. The limit of 40 ends the
        // walk when the target cannot be reached by Tab; when it already has the focus, no key is
        // sent.
        for (int i = 0; i < 40 && QApplication::focusWidget() != target; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        return QApplication::focusWidget() == target;
    }
    // Config mode, two instruments: Return from a check box, from the device
    // list and from the module list leads to the review page.
    void ReturnFromEveryKindOfControlToTheReview() {
        ASSERT_EQ(Page(), kOperationPage);
        ASSERT_TRUE(TabTo(Find<QCheckBox>("check1012_updateFirmware")));
        Key(Qt::Key_Return);
        ASSERT_EQ(Page(), kDeviceListPage) << "Return in a check box is Next";

        QListWidget* devices = Find<QListWidget>("list1002_devices");
        ASSERT_TRUE(TabTo(devices));
        // Two instruments keep the device list on screen. Down makes the selection, and exactly
        // one row must be selected before Return can stand for Next.
        Key(Qt::Key_Down);
        ASSERT_EQ(devices->selectedItems().size(), 1);
        Key(Qt::Key_Return);
        ASSERT_EQ(Page(), kModulesPage) << "Return in the device list is Next";

        ASSERT_TRUE(TabTo(Find<QTreeWidget>("list1019_modules")));
        prompter.Answer(PromptAnswer::Yes);  // the BF confirmation
        Key(Qt::Key_Return);
        ASSERT_EQ(prompter.Count(kBfConfirmation), 1);
        ASSERT_EQ(Page(), kReviewPage) << "Return in the module list is Next";
    }
    // Return on the review page, then at the job's end from wherever the
    // focus is: the completion page.
    void ReturnThroughTheJob() {
        Key(Qt::Key_Return);
        ASSERT_EQ(Page(), kProgressPage);
        ASSERT_TRUE(WaitFor([this] { return JobEnded(); }));
        // One more pass, so that the focus is looked at only after everything posted at the job's
        // end has been delivered.
        QApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), Button(QString::fromUtf8(kCompletedCaption)))
            << "Next takes the focus when the job ends";
        Key(Qt::Key_Return);
        ASSERT_EQ(Page(), kCompletionPage) << "Return at the job's end shows the outcome, never closes the wizard";
    }
};

TEST_F(WizardKeyboardTest, ReturnFromAnyControlLeadsToTheOutcome) {
    Attach("KPX-630", "A1B2C3D4");
    Attach("KPX-630", "B2C3D4E5");
    CKPXConfigWizard& wizard = StartShown("config");
    ReturnFromEveryKindOfControlToTheReview();

    // While the job waits at a power cycle: no button, Escape refused.
    prompter.HoldAt(kPowerCycleInstructions);
    Key(Qt::Key_Return);
    ASSERT_EQ(Page(), kProgressPage);
    ASSERT_TRUE(WaitFor([this] { return prompter.Holding(); }));
    // Return in a dialog presses its default button. If that were Cancel, the box asking to wait
    // for the job would be counted below.
    Key(Qt::Key_Return);
    EXPECT_EQ(prompter.Count(kWaitForJobMessage), 0) << "Return during the job presses nothing";
    // Escape takes the same road as Cancel, so this time the box is asked once.
    Key(Qt::Key_Escape);
    EXPECT_EQ(wizard.Navigator().State(), WizardNavigator::Outcome::Running) << "Escape refused during the job";
    EXPECT_EQ(prompter.Count(kWaitForJobMessage), 1);
    prompter.Release();

    ASSERT_TRUE(WaitFor([this] { return JobEnded(); }));
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), Button(QString::fromUtf8(kCompletedCaption)))
        << "Next takes the focus when the job ends";
    Key(Qt::Key_Return);
    ASSERT_EQ(Page(), kCompletionPage) << "Return at the job's end shows the outcome, never closes the wizard";
    EXPECT_EQ(Text("label1020_outcome"), "SUCCESS") << Text("edit1018_report");
    Key(Qt::Key_Return);
    EXPECT_EQ(wizard.Navigator().State(), WizardNavigator::Outcome::Finished) << "Return on the last page is Finish";
}

TEST_F(WizardKeyboardTest, ReturnAtTheEndOfAFailedJobShowsTheFailure) {
    SimInstrument& first = Attach("KPX-630", "A1B2C3D4");
    SimInstrument& second = Attach("KPX-630", "B2C3D4E5");
    CKPXConfigWizard& wizard = StartShown("config");
    ReturnFromEveryKindOfControlToTheReview();
    SimFaults faults;
    faults.errorAt = SimErrorPoint::Start;
    // Both instruments get the fault, so the test does not depend on which row the Down key
    // selected.
    first.SetFaults(faults);
    second.SetFaults(faults);
    ReturnThroughTheJob();
    const std::string outcome = Text("label1020_outcome");
    EXPECT_TRUE(outcome.starts_with("FAILURE: *** ")) << outcome;
    Key(Qt::Key_Return);
    EXPECT_EQ(wizard.Navigator().State(), WizardNavigator::Outcome::Finished);
}

TEST_F(WizardKeyboardTest, AccessKeysAndEscape) {
    Attach();
    CKPXConfigWizard& wizard = StartShown("");
    QPushButton* next = Button(QStringLiteral("Next >"));
    ASSERT_NE(next, nullptr);
    // The & marks the letter of the access key: N for Next, B for Back. Button finds both with or
    // without the mark, so the raw texts are checked here.
    EXPECT_EQ(next->text(), QStringLiteral("&Next >"));
    EXPECT_EQ(Button(QStringLiteral("< Back"))->text(), QStringLiteral("< &Back"));
    EXPECT_TRUE(next->isDefault());

    // An access key presses its button the way a click does, a moment later.
    Key(Qt::Key_N, Qt::AltModifier);
    ASSERT_TRUE(WaitFor([this] { return Page() == kModulesPage; }))
        << "Alt+N is Next (the one instrument opened, the device list passed over)";
    Key(Qt::Key_B, Qt::AltModifier);
    ASSERT_TRUE(WaitFor([this] { return Page() == kOperationPage; })) << "Alt+B is Back";
    // No job is running on this page, so Escape is accepted at once, unlike during a job.
    Key(Qt::Key_Escape);
    EXPECT_EQ(wizard.Navigator().State(), WizardNavigator::Outcome::Cancelled) << "Escape is Cancel";
}

// Return pressed twice on the modules page: the first is Next and opens the
// bootloader confirmation, whose default button is Yes; the second must
// not answer it before the operator has read it.
TEST_F(WizardKeyboardTest, ABouncedReturnLeavesTheBootloaderConfirmationOpen) {
    Attach();
    // Real message boxes replace the scripted prompter for this test. The local ScopedPrompter
    // ends with the test body, before the fixture's own one, so the two are undone in the right
    // order.
    QtPrompter boxes;
    ScopedPrompter useBoxes(boxes);
    StartShown("config");
    Key(Qt::Key_Return);
    ASSERT_TRUE(WaitFor([this] { return Page() == kModulesPage; }));
    ASSERT_TRUE(TabTo(Find<QTreeWidget>("list1019_modules")));

    // Filled while the box is open and checked after it has closed. A fatal failure inside the
    // callback would only leave the callback, with the box still waiting for an answer.
    struct Seen {
        bool box = false;
        bool openAfterBounce = false;
        QString caption, text, defaultButton;
    } seen;
    // Queued before the key is sent: Return opens a modal box with its own event loop, and that
    // loop runs this callback while Key is still at work. The final click on No ends the loop;
    // without it Key would not return. If no box is open, `seen.box` stays false and the test
    // fails on that.
    QTimer::singleShot(0, [&seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        seen.box = true;
        seen.caption = box->windowTitle();
        seen.text = box->text();
        for (QAbstractButton* button : box->buttons())
            if (auto* push = qobject_cast<QPushButton*>(button); push && push->isDefault()) seen.defaultButton = push->text();
        QWidget* focus = QApplication::focusWidget();
        // Tries both quick ways to Yes, first Return and then its access key. Neither may close
        // the box.
        QTest::keyClick(focus && box->isAncestorOf(focus) ? focus : box, Qt::Key_Return);
        QTest::keyClick(box, Qt::Key_Y, Qt::AltModifier);
        QApplication::processEvents();
        seen.openAfterBounce = box->isVisible();
        // The operator reads it and answers with the mouse.
        box->button(QMessageBox::No)->click();
    });
    // Returns only when the box is closed, so `seen` is complete for the checks below.
    Key(Qt::Key_Return);
    ASSERT_TRUE(seen.box) << "Return in the module list did not ask about the bootloader";
    EXPECT_TRUE(seen.openAfterBounce) << "the second Return answered the confirmation";
    EXPECT_EQ(seen.caption, QStringLiteral("Attention"));
    EXPECT_EQ(seen.text, ToDisplay(kBfConfirmation));
    EXPECT_EQ(ShownCaption(seen.defaultButton), QStringLiteral("Yes")) << "Yes stays the default button";
    EXPECT_EQ(Page(), kModulesPage) << "No keeps the modules page";
}

TEST_F(WizardEndToEndTest, ASignalDuringTheJobStopsItAfterTheModuleInProgress) {
    Attach();
    CKPXConfigWizard& wizard = Start("");
    // Must be in place before a signal is raised, because the default action of SIGTERM and SIGHUP
    // would end the test program.
    WizardSignals signalGuard(wizard);
    Click("Next >");
    prompter.Answer(PromptAnswer::Yes);  // the BF confirmation
    Click("Next >");
    ASSERT_EQ(Page(), kReviewPage);
    prompter.HoldAt(kPowerCycleInstructions);
    Click("Next >");
    // UX is written; its power cycle waits for the operator.
    ASSERT_TRUE(WaitFor([this] { return prompter.Holding(); }));
    // UX has been written and the job thread is held, so the request falls between two modules at
    // a known point. The stop flag need not be set yet when raise returns, hence the wait.
    raise(SIGTERM);
    ASSERT_TRUE(WaitFor([] { return Session().stopRequested.load(); }));
    EXPECT_EQ(wizard.Navigator().State(), WizardNavigator::Outcome::Running) << "the wizard stays for the outcome";
    prompter.Release();

    ASSERT_TRUE(WaitFor([this] { return JobEnded(); }));
    const std::string log = Text("edit1009_log");
    EXPECT_NE(log.find("Part UX"), std::string::npos) << log;
    // UF follows UX in the plan, so its absence from the log shows that no further module was
    // begun.
    EXPECT_EQ(log.find("Part UF"), std::string::npos) << "stopped before the next module\n" << log;
    Click(kCompletedCaption);
    ASSERT_EQ(Page(), kCompletionPage);
    EXPECT_EQ(Text("label1020_outcome"), std::string("FAILURE: ") + kStoppedByOperator);

    // The job is over: a signal now closes the wizard by its exit road.
    raise(SIGHUP);
    ASSERT_TRUE(WaitFor([&] { return wizard.Navigator().State() == WizardNavigator::Outcome::Cancelled; }));
}

}  // namespace
