// The device list page's logic over the simulated bus: what is listed and
// marked, which message shows, and which device gets opened.

#include "pages/device_list_page_logic.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include <filesystem>

#include "devicelink/auto_lock.h"
#include "devicelink/lock_holder.h"
#include "firmware/image_table.h"
#include "pages/wizard_navigator.h"
#include "pages_fixture.h"
#include "session/wizard_session.h"

namespace {

// A row as the scan makes it, for choices the scan did not make.
ScanRow Listed(const char* model, const char* serial, ScanState state = ScanState::Ready) {
    ScanRow row;
    // An instrument held by another program has no model in its row, so its label shows it as in
    // use instead.
    const bool held = state == ScanState::InUse;
    row.instrument = {.serial = serial, .model = held ? "" : model, .inUse = held};
    row.label = row.instrument.Label();
    row.state = state;
    if (state == ScanState::Unusable) row.why = UnusableWhy::NoHeaderFile;
    return row;
}

class DeviceListPageTest : public PagesTest {
protected:
    void SetUp() override { ASSERT_TRUE(LoadStandInImages()); }
};

// Each case puts its own instruments on its own bus, activates the page and checks rows, list
// texts, selection, message and boxes together. A single instrument that can be used is opened at
// once and the page passed over; with none or several usable ones the page stays and explains
// itself. In the case with a marked instrument first, row 0 is the one selected and refused, so
// the page stays there too.
TEST_F(DeviceListPageTest, ListsMarksAndOpensAsTheBusAndHeaderFilesAllow) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> instruments;  // model, serial
        bool heldFirst;                                                // another program holds the first instrument
        bool packageFile;                                              // a package file named on the command line
        std::vector<std::string> labels;
        int selected;
        const char* message;  // null: the page is passed over
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {"none", {}, false, false, {}, -1, kNoDevicesMessage, {}},
        {"one held", {{"KPX-630", "A1B2C3D4"}}, true, false, {"< in use > [A1B2C3D4]"}, -1, kNoDevicesMessage, {}},
        {"one usable", {{"KPX-630", "A1B2C3D4"}}, false, false, {"KPX-630 [A1B2C3D4]"}, 0, nullptr, {}},
        {"usable after a marked one",
         {{"KPX-736", "B0000001"}, {"KPX-630", "A1B2C3D4"}},
         false,
         false,
         {"--- KPX-736 [B0000001]", "KPX-630 [A1B2C3D4]"},
         0,
         kClickBackMessage,
         {"This device should be programmed differently. Please read the manual."}},
        {"two usable",
         {{"KPX-630", "A1B2C3D4"}, {"KPX-612", "C0000003"}},
         false,
         false,
         {"KPX-630 [A1B2C3D4]", "KPX-612 [C0000003]"},
         -1,
         kMultipleDevicesMessage,
         {}},
        {"package file marks series 6",
         {{"KPX-630", "A1B2C3D4"}},
         false,
         true,
         {"--- KPX-630 [A1B2C3D4]"},
         -1,
         kNoDevicesMessage,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSession();
        ASSERT_TRUE(LoadStandInImages());
        prompter.asked.clear();
        // The process uses this case's bus until the end of the loop body, so no instrument
        // carries over.
        SimulatedUsbBus caseBus;
        ScopedProcessUsbBus useBus(caseBus);
        for (const auto& [model, serial] : c.instruments) {
            SimInstrumentConfig config = DefaultInstrumentConfig(model, serial);
            config.timing = SimTiming::ZeroLatency();
            caseBus.AddInstrument(config);
        }
        // Declared outside the if, so that the lock stays taken until the end of the case.
        // Holding() is checked before the page runs, because a scan ahead of the lock would find
        // the instrument free.
        std::unique_ptr<LockHolderProcess> holder;
        if (c.heldFirst) {
            holder = std::make_unique<LockHolderProcess>(c.instruments[0].second);
            ASSERT_TRUE(holder->Holding());
        }
        // A package file named in the session is enough to mark a KPX-630 that is listed unmarked
        // without it.
        if (c.packageFile) Session().packagePath = WriteTempFile("package.rbf", mc);

        const DeviceListView view = ActivateDeviceListPage();
        EXPECT_EQ(view.buttons, kWizardBack | kWizardNext);
        EXPECT_EQ(view.scan.labels, c.labels);
        // The rows hold what the texts were made from: nobody reads a serial
        // or a mark back out of a list text.
        ASSERT_EQ(view.scan.rows.size(), c.instruments.size());
        // Rows and labels run in the order the instruments were added. For a held one the model is
        // empty and the in-use flag set, so the expected state follows from that flag first, then
        // from the dashes that start a marked label.
        for (size_t i = 0; i < view.scan.rows.size(); ++i) {
            const ScanRow& row = view.scan.rows[i];
            EXPECT_EQ(ListText(row), c.labels[i]);
            EXPECT_EQ(row.instrument.serial, c.instruments[i].second);
            const bool held = c.heldFirst && i == 0;
            EXPECT_EQ(row.instrument.model, held ? "" : c.instruments[i].first);
            EXPECT_EQ(row.instrument.inUse, held);
            const ScanState state = held                             ? ScanState::InUse
                                    : c.labels[i].starts_with("---") ? ScanState::Unusable
                                                                     : ScanState::Ready;
            EXPECT_EQ(row.state, state);
        }
        EXPECT_EQ(view.selected, c.selected);
        EXPECT_EQ(AskedTexts(), c.boxes);
        // Here accepted means that the page lets itself be shown; false sends the wizard on past
        // it.
        if (c.message) {
            EXPECT_TRUE(view.accepted);
            EXPECT_TRUE(view.showMessage);
            EXPECT_EQ(view.message, c.message);
        } else {
            EXPECT_FALSE(view.accepted) << "opened at once and passed over";
            EXPECT_FALSE(view.showMessage);
            // The page is skipped only once the device is open: its label is in the session and
            // its lock is held for the job.
            EXPECT_EQ(Session().DeviceLabel(), c.labels[0]);
            EXPECT_TRUE(Session().channel.deviceLock);
        }
        // Let go while caseBus still exists, since it is destroyed at the end of this loop body.
        ReleaseOpenDevice();
    }
}

TEST_F(DeviceListPageTest, NextRefusesWhatCannotBeOpened) {
    Attach("KPX-630", "A1B2C3D4");
    const ScanRow held = Listed("KPX-630", "A1B2C3D4", ScanState::InUse);
    const ScanRow marked = Listed("KPX-736", "B0000001", ScanState::Unusable);
    // Ready in its row but not on the bus, as when an instrument is unplugged after the scan; only
    // the attempt to open it fails.
    const ScanRow gone = Listed("KPX-612", "FFFFFFFF");
    struct Case {
        const ScanRow* row;
        const char* box;
    };
    const Case cases[] = {
        {nullptr, "Please select device"},
        {&held, "This device is used by another application."},
        {&marked, "This device should be programmed differently. Please read the manual."},
        {&gone, "Failed to open KPX-612 [FFFFFFFF]"},
    };
    for (const Case& c : cases) {
        prompter.asked.clear();
        EXPECT_FALSE(DeviceListNext(c.row)) << c.box;
        ASSERT_EQ(prompter.asked.size(), 1u) << c.box;
        EXPECT_EQ(prompter.asked[0].text, c.box);
        EXPECT_EQ(prompter.asked[0].caption, "") << "no caption of its own";
        EXPECT_EQ(prompter.asked[0].buttons, PromptButtons::Ok);
        ReleaseOpenDevice();
    }
    // The attached instrument is accepted after all the refusals, although one of them named the
    // same serial as in use: the row's state decided that, not a real lock.
    const DeviceChoice choice = AcceptDevice(Listed("KPX-630", "A1B2C3D4"));
    EXPECT_TRUE(choice.accepted);
    EXPECT_TRUE(choice.message.empty());
}

// Without a lock folder no instrument can be held for the job, so none is
// opened; the page says why instead of listing every one as in use.
TEST_F(DeviceListPageTest, WithoutAUsableLockFolderNothingIsListedAndThePageSaysWhy) {
    Attach("KPX-630", "A1B2C3D4");
    // Kept to build the cases and to restore the variable at the end; it must be set when the test
    // starts.
    const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
    struct Case {
        const char* name;
        std::string runtimeFolder;  // XDG_RUNTIME_DIR
        bool sharedLockFolder;      // its kpx folder made writable by others
        std::string message;
    };
    const Case cases[] = {
        {"runtime folder missing", runtime + "/missing", false,
         "No KPX device can be opened: the folder for device locks " + runtime +
             "/missing/kpx cannot be used (No such file or directory). Run \"kpxupdate doctor\" for help."},
        {"lock folder writable by others", runtime, true,
         "No KPX device can be opened: the folder for device locks " + runtime +
             "/kpx cannot be used (writable by others). Run \"kpxupdate doctor\" for help."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setenv("XDG_RUNTIME_DIR", c.runtimeFolder.c_str(), 1);
        if (c.sharedLockFolder) {
            // The mode is set by chmod after the folder is made, because the usual umask would
            // strip write rights for others from a new folder.
            std::filesystem::create_directories(runtime + "/kpx");
            chmod((runtime + "/kpx").c_str(), 0777);
        }
        prompter.asked.clear();
        const DeviceListView view = ActivateDeviceListPage();
        EXPECT_TRUE(view.scan.noLockFolder);
        EXPECT_TRUE(view.scan.labels.empty());
        EXPECT_TRUE(view.accepted);
        EXPECT_TRUE(view.showMessage);
        EXPECT_EQ(view.message, c.message);
        // The row is built by hand, as the scan lists nothing. AcceptDevice has to meet the same
        // obstacle by itself, and it returns the page's message instead of showing a box.
        const DeviceChoice choice = AcceptDevice(Listed("KPX-630", "A1B2C3D4"));
        EXPECT_FALSE(choice.accepted);
        EXPECT_EQ(choice.message, c.message);
        EXPECT_TRUE(prompter.asked.empty());
        EXPECT_FALSE(Session().channel.deviceLock);
        chmod((runtime + "/kpx").c_str(), 0700);
    }
    // The environment belongs to the whole process, so later tests would see the change too.
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    EXPECT_FALSE(ActivateDeviceListPage().accepted) << "a usable folder again: opened at once";
}

TEST_F(DeviceListPageTest, Series7TakesItsGroupsHeaderFileIntoTheMainPackage) {
    PlaceHeaderFile(WizardSession::hdmiHeaderFileName);
    // With the header file in place and its flag set, this model is listed unmarked; the list test
    // above, which sets up neither, has it marked.
    Session().hdmiHeaderPresent = true;
    Attach("KPX-736", "B0000001", {});
    const DeviceScan scan = RescanDevices();
    EXPECT_EQ(scan.labels, std::vector<std::string>{"KPX-736 [B0000001]"}) << "listed unmarked";
    const DeviceChoice choice = AcceptDevice(scan.rows[0]);
    EXPECT_TRUE(choice.accepted) << choice.message;
    const ImageSlot& slot = *Session().mcSlot;
    EXPECT_TRUE(slot.ownsData);
    EXPECT_EQ(slot.version, 0x000900u) << "the header file's package";
    EXPECT_EQ(Session().modelName, "KPX-736");
}

TEST_F(DeviceListPageTest, Series7HeaderFileThatCannotBeLoadedIsNamed) {
    Session().dpHeaderPresent = true;  // flag set, file gone since
    Attach("KPX-710", "D0000004", {});
    // With the flag set and no file, the failure comes when the device is accepted, and the
    // message names both the file's full path and the device.
    const DeviceChoice choice = AcceptDevice(Listed("KPX-710", "D0000004"));
    EXPECT_FALSE(choice.accepted);
    EXPECT_EQ(choice.message, "Could not load " + programDirectory +
                                  "/a10_dptrx_hdr.rbf to KPX-710 [D0000004] due to "
                                  "internal error");
}

TEST_F(DeviceListPageTest, APackageFileThatFailedToLoadNeverLetsTheBuiltInPackageReachSeries7) {
    // The header file is at hand: a failed package must not take that road
    // either, the operator named a file of his own.
    PlaceHeaderFile(WizardSession::dpHeaderFileName);
    const Bytes header = MakePackage({{4, 0x40}}, 0x000206);
    const std::string good = WriteTempFile("good.rbf", header);
    const std::string folder = std::filesystem::path(good).parent_path().string();
    const std::string fifo = folder + "/package.fifo";
    // mkfifo fails if the name exists, so a pipe left by an earlier run is removed first; remove
    // does not mind a missing file.
    std::filesystem::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        bool loads;
    };
    // A missing file, a folder, a pipe without a writer, an endless device and a file of three
    // bytes. Opening the pipe in the usual way would wait for a writer, and reading /dev/zero to
    // its end would never finish, so both must be turned down without hanging.
    const Case cases[] = {
        {"/typo.rbf", false},
        {folder, false},
        {fifo, false},
        {"/dev/zero", false},
        {WriteTempFile("short.rbf", {1, 2, 3}), false},
        {good, true},  // the file itself is what the instrument gets
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ResetSession();
        prompter.asked.clear();
        ASSERT_TRUE(LoadStandInImages(c.path)) << "the operation page falls back without a word";
        // The load above succeeds even for a bad path, so the session's path is set here to tell
        // the page what the operator named.
        Session().packagePath = c.path;
        SimulatedUsbBus caseBus;
        ScopedProcessUsbBus useBus(caseBus);
        SimInstrumentConfig config = DefaultInstrumentConfig("KPX-738", "C7C3C8C1");
        config.timing = SimTiming::ZeroLatency();
        SimInstrument& kpx = caseBus.AddInstrument(config);

        const DeviceListView view = ActivateDeviceListPage();
        if (c.loads) {
            EXPECT_FALSE(view.accepted) << "opened and passed over";
            EXPECT_TRUE(AskedTexts().empty());
            ASSERT_NE(Session().mcSlot, nullptr);
            // Compared byte by byte with the file's content, which rules out the built-in package.
            EXPECT_TRUE(Bytes(Session().mcSlot->data, Session().mcSlot->data + Session().mcSlot->size) == header);
        } else {
            EXPECT_TRUE(view.accepted) << "the page stays";
            EXPECT_EQ(view.message, kClickBackMessage);
            EXPECT_EQ(AskedTexts(), std::vector<std::string>{"Could not load " + c.path +
                                                             " to KPX-738 [C7C3C8C1] due to internal error"});
            // The refusal leaves the instrument alone: no lock is held and it has not entered ISP
            // mode.
            EXPECT_FALSE(Session().channel.deviceLock) << "never opened";
            EXPECT_FALSE(kpx.InIspMode());
        }
        ReleaseOpenDevice();
    }
}

TEST_F(DeviceListPageTest, ShowingThePageAgainLetsGoOfTheOpenDevice) {
    SimInstrument& kpx = Attach("KPX-630", "A1B2C3D4");
    ASSERT_FALSE(ActivateDeviceListPage().accepted);
    ASSERT_TRUE(kpx.InIspMode());
    // Another usable instrument appears: the page now lists two and stays.
    Attach("KPX-612", "C0000003");
    // Activating again closes the open device before it lists the bus. Both instruments are free
    // by then, so two usable rows are found and neither is opened.
    const DeviceListView view = ActivateDeviceListPage();
    EXPECT_TRUE(view.accepted);
    EXPECT_EQ(view.message, kMultipleDevicesMessage);
    EXPECT_EQ(Session().channel.deviceLock, nullptr);
    EXPECT_EQ(Session().channel.commandOut, nullptr);
    // Taking the lock for a moment shows that the page no longer holds it; a held one would make
    // this false.
    EXPECT_TRUE(CAutoLock("A1B2C3D4").Held()) << "the lock is free again";
    clock.AdvanceMs(5000);
    EXPECT_FALSE(kpx.InIspMode()) << "back in normal mode";
}

}  // namespace
