// LoadImages and LoadImageFile over small stand-in resources, so that every
// failure path can be reached; the real embedded images are tested in
// embedded_images_test.cpp.

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/little_endian.h"
#include "base/plain_text_pane.h"
#include "firmware/image_table.h"
#include "firmware/load_images.h"
#include "firmware/program_resources.h"
#include "firmware_fixture.h"
#include "session/session_images.h"
#include "support/test_platform.h"

using namespace kpx;

namespace {

// Runs LoadImages over a resource table that each test can bend: a row in table_ may be renamed,
// emptied or pointed elsewhere, and the bytes behind it changed in place.
class LoadImagesTest : public FirmwareTest {
protected:
    // Two components of 0x100 bytes each, at 0x10000 and 0x10100, so the package ends at 0x10200.
    // The header cases below count on these numbers.
    LoadImagesTest() : bf_(MakeBitstream(0xFF113543)), mc_(MakePackage({{4, 0x100}, {5, 0x100}}, 0x000207)) {
        // The rows point into bf_ and mc_ and do not copy them. A write to either buffer is
        // therefore seen by the next Load, but anything that moves a buffer would leave its row
        // dangling.
        table_ = StandInResources(bf_, mc_);
    }

    bool Load(const std::string& packagePath = "") {
        ScopedProgramResources resources(table_);
        return LoadImages(pane, packagePath);
    }

    // Gives the row itself, not a copy, so that a test can change it. A row whose id was altered
    // is no longer found under the old one, hence the need to restore table_ afterwards.
    ProgramResource& Resource(uint32_t id) {
        for (ProgramResource& resource : table_) {
            if (resource.id == id) return resource;
        }
        // The function has to return a reference, so a wrong id ends the test with an exception.
        throw std::logic_error("no such resource");
    }

    // A slot of the shared image table, looked up on each call. The tests compare its address with
    // the session's mcSlot.
    ImageSlot& Mc() { return *FindImageSlot(firmware::kMcResource); }

    PlainTextPane pane;
    Bytes bf_;
    Bytes mc_;
    std::vector<ProgramResource> table_;
};

const std::string kSixLines =
    "Included components:\r\n"
    "\r\nUX 2.3.0\r\nUF 1.3.4\r\nBF 1.1.3/1.4.3\r\nPD 0.0.15\r\nPX 0.0.2\r\nMC 0.2.7";

}  // namespace

TEST_F(LoadImagesTest, SummarisesTheSixImagesAndPointsRowsAtTheResources) {
    // Old text that must be gone afterwards: the loader replaces what the pane holds and does not
    // add to it.
    pane.SetText("left over from before");
    ASSERT_TRUE(Load());
    EXPECT_EQ(pane.Text(), kSixLines);
    // Later steps reach the package through this pointer, so it must lead to the table's own slot.
    EXPECT_EQ(Session().mcSlot, &Mc());
    for (ImageSlot& slot : ImageTable()) {
        const ProgramResource& resource = Resource(slot.resourceId);
        EXPECT_EQ(slot.data, resource.data) << slot.name;
        EXPECT_EQ(slot.size, resource.size) << slot.name;
        EXPECT_FALSE(slot.ownsData) << slot.name;
    }
    EXPECT_TRUE(prompter.asked.empty());
}

TEST_F(LoadImagesTest, MissingOrUnloadableResourceIsFatal) {
    struct Case {
        uint32_t id;
        // True keeps the row but takes its data away, which gives "Failed 2"; false leaves no row
        // under the id, which gives "Failed 1".
        bool unloadable;
        const char* text;
        const char* logged;
    };
    // The images are handled in the order of the summary, and the first failure ends the run. The
    // text logged so far therefore shows where it stopped: without PD it ends after the BF line.
    const Case cases[] = {
        {firmware::kPdResource, false, "Failed 1 ",
         "Included components:\r\n\r\nUX 2.3.0\r\nUF 1.3.4\r\nBF 1.1.3/1.4.3"},
        {firmware::kUxResource, true, "Failed 2 ", "Included components:\r\n"},
        {firmware::kMcResource, false, "Failed 1 ",
         "Included components:\r\n\r\nUX 2.3.0\r\nUF 1.3.4\r\nBF 1.1.3/1.4.3"
         "\r\nPD 0.0.15\r\nPX 0.0.2"},
    };
    for (const Case& c : cases) {
        ResetImageTable();
        prompter.asked.clear();
        // Kept to undo the change below, since the next case needs every row in place.
        const std::vector<ProgramResource> full = table_;
        if (c.unloadable) {
            Resource(c.id).data = nullptr;
        } else {
            Resource(c.id).id = 999;
        }
        EXPECT_FALSE(Load()) << c.text;
        // Restored ahead of the checks, so that it also happens before a fatal one leaves the
        // test.
        table_ = full;
        EXPECT_EQ(pane.Text(), c.logged);
        ASSERT_EQ(prompter.asked.size(), 1u);
        EXPECT_EQ(prompter.asked[0].caption, "FATAL");
        EXPECT_EQ(prompter.asked[0].text, c.text);
        EXPECT_EQ(prompter.asked[0].icon, PromptIcon::Error);
        EXPECT_EQ(prompter.asked[0].buttons, PromptButtons::Ok);
    }
}

TEST_F(LoadImagesTest, APackageFileReplacesTheBuiltInPackage) {
    // The version 0x0A0B0C reads as 10.11.12, unlike the built-in 0.2.7, so the text shows which
    // package was used.
    const Bytes file = MakePackage({{4, 0x80}}, 0x0A0B0C);
    const std::string path = WriteTempFile("package.rbf", file);
    ASSERT_TRUE(Load(path));
    EXPECT_EQ(pane.Text(),
              "Included components:\r\n\r\nUX 2.3.0\r\nUF 1.3.4\r\nBF 1.1.3/1.4.3\r\nPD 0.0.15\r\nPX 0.0.2"
              "\r\n--- loaded from " +
                  path + " :\r\nMC 10.11.12");
    // Bytes read from a file have no resource behind them, so the slot must own the buffer.
    EXPECT_TRUE(Mc().ownsData);
    EXPECT_EQ(Mc().size, file.size());
    // The last byte shows that the file was read to its end and not only measured.
    EXPECT_EQ(Mc().Bytes().back(), file.back());
    EXPECT_EQ(Mc().secondVersion, 0u);
    EXPECT_EQ(Session().mcSlot, &Mc());
}

TEST_F(LoadImagesTest, UnreadablePackageFilesFallBackToTheBuiltInPackageSilently) {
    // A directory where a file is expected. WriteTempFile supplies the path, and the list below
    // names the same directory again.
    std::filesystem::create_directories(WriteTempFile("unused", {}) + ".dir");
    const std::string paths[] = {
        "",
        WriteTempFile("x", {}) + ".missing",
        WriteTempFile("empty.rbf", {}),
        WriteTempFile("seven.rbf", {1, 2, 3, 4, 5, 6, 7}),  // too short to hold a version
        WriteTempFile("unused", {}) + ".dir",
    };
    for (const std::string& path : paths) {
        ResetImageTable();
        ASSERT_TRUE(Load(path)) << path;
        // Exactly the usual text: neither a "loaded from" line nor a word about the file that was
        // passed over.
        EXPECT_EQ(pane.Text(), kSixLines) << path;
        EXPECT_FALSE(Mc().ownsData) << path;
        EXPECT_EQ(Mc().data, mc_.data()) << path;
    }
}

TEST_F(LoadImagesTest, AnEightByteFileIsRefusedAsDamagedForSeries7Too) {
    // Eight bytes are just enough for the version word at offset 4, here 0x11223344. The file
    // therefore counts as a package, and unlike a seven-byte one it is refused instead of passed
    // over.
    const std::string path = WriteTempFile("eight.rbf", {0, 0, 0, 0, 0x44, 0x33, 0x22, 0x11});
    Session().modelName = "KPX-738";  // no "Incorrect MC header" check, but the package is written whole
    EXPECT_FALSE(Load(path));
    EXPECT_NE(pane.Text().find("The package file " + path + " is damaged: it ends after 8 bytes"), std::string::npos)
        << pane.Text();
}

TEST_F(LoadImagesTest, BadPackageHeadersAreRefusedForSeries6Models) {
    // A case overwrites one header word, shortens the package, or both. SIZE_MAX in `at` means no
    // word is written, and 0 in `truncateTo` means nothing is cut.
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        size_t truncateTo;
    };
    // The count is at 0x008, the first offset at 0x060 and the second at 0x064. A second offset of
    // 0x10000 equals the first, and one of 0x10200 leaves no bytes for its component. An offset of
    // 96 is 0x60, in the middle of the header.
    const Case cases[] = {
        {"count 0", 0x008, 0, 0},
        {"first offset 0", 0x060, 0, 0},
        {"count above 20", 0x008, 21, 0},
        {"offset beyond the image", 0x064, 0x7FFFFFFF, 0},
        {"offset at the image end", 0x064, 0x10200, 0},
        {"offsets not increasing", 0x064, 0x10000, 0},
        {"first offset inside the header", 0x060, 96, 0},
        {"shorter than the header", SIZE_MAX, 0, 1000},
        {"shorter than the version", SIZE_MAX, 0, 6},
    };
    for (const Case& c : cases) {
        for (const bool fromFile : {false, true}) {
            ResetImageTable();
            // A copy, so that mc_ stays intact for the next round and as the fallback for files
            // that are too short.
            Bytes package = mc_;
            if (c.at != SIZE_MAX) WriteLe32(package, c.at, c.value);
            if (c.truncateTo) package.resize(c.truncateTo);
            std::string path;
            if (fromFile) {
                path = WriteTempFile("bad.rbf", package);
            } else {
                Resource(firmware::kMcResource).data = package.data();
                Resource(firmware::kMcResource).size = static_cast<uint32_t>(package.size());
            }
            const bool loaded = Load(path);
            // The row may point into `package`, which goes away at the end of this round, so it is
            // set back at once, before the `continue` below can skip it.
            Resource(firmware::kMcResource) = {firmware::kMcResource, mc_.data(), static_cast<uint32_t>(mc_.size())};
            // A file too short to hold a version is no package file at all:
            // the intact built-in package is used.
            if (fromFile && package.size() < 8) {
                EXPECT_TRUE(loaded) << c.what;
                continue;
            }
            EXPECT_FALSE(loaded) << c.what << (fromFile ? " (file)" : " (resource)");
            // The message follows the last line directly, with no line break between them.
            EXPECT_TRUE(pane.Text().ends_with(
                "PX 0.0.2" + std::string(fromFile ? "\r\n--- loaded from " + path + " :" : "") + "Incorrect MC header"))
                << c.what << ": " << pane.Text();
            // The session gets its slot even when the header is refused, and the operator sees the
            // refusal in the pane, not in a prompt.
            EXPECT_EQ(Session().mcSlot, &Mc());
            EXPECT_TRUE(prompter.asked.empty());
        }
    }
}

TEST_F(LoadImagesTest, Series7ModelsSkipTheHeaderCheckAndKeepTheMcVersion) {
    WriteLe32(mc_, 0x008, 0);  // would be refused for a series-6 model
    // Would read as 3.4.5. The built-in package's version is not taken over for this series, so
    // the text below shows the value the slot already had.
    WriteLe32(mc_, 0x004, 0x030405);
    Session().modelName = "KPX-738";
    ASSERT_TRUE(Load());
    EXPECT_TRUE(pane.Text().ends_with("\r\nMC 0.255.255")) << pane.Text();
    EXPECT_EQ(Session().mcSlot, &Mc());

    // A later run keeps what an earlier one left, here a header file.
    const std::string path = WriteTempFile("hdr.rbf", MakePackage({{4, 0x40}}, 0x000206));
    // From a file the version is taken over, 0x000206 giving 0.2.6, and the slot keeps it when the
    // next run goes back to the built-in package.
    ASSERT_TRUE(Load(path));
    EXPECT_TRUE(pane.Text().ends_with("MC 0.2.6")) << pane.Text();
    ASSERT_TRUE(Load());
    EXPECT_TRUE(pane.Text().ends_with("\r\nMC 0.2.6")) << pane.Text();
    EXPECT_FALSE(Mc().ownsData);
}

TEST_F(LoadImagesTest, TheOpenedDevicesNameDecidesTheSeries) {
    // A count of 0 serves as the probe: a series-6 model refuses it and a series-7 model does not
    // look. The two names are then set against each other both ways round, and the device's wins
    // each time.
    WriteLe32(mc_, 0x008, 0);
    Session().modelName = "KPX-630";
    Session().channel.device = std::make_unique<NamedDevice>("KPX-736");
    EXPECT_TRUE(Load());
    Session().channel.device = std::make_unique<NamedDevice>("KPX-630");
    Session().modelName = "KPX-736";
    EXPECT_FALSE(Load());
}

TEST_F(LoadImagesTest, BitstreamWithoutVersionShowsTheNameAlone) {
    // Changed in place, so the row in table_ needs no update.
    bf_[5] = 0;
    ASSERT_TRUE(Load());
    const ImageSlot& bf = *FindImageSlot(firmware::kBfResource);
    EXPECT_EQ(bf.version, 0u);
    EXPECT_EQ(bf.secondVersion, 0u);
    EXPECT_NE(pane.Text().find("\r\nUF 1.3.4\r\nBF\r\nPD 0.0.15"), std::string::npos) << pane.Text();

    bf_.resize(200);  // too short for the header words
    // Shrinking a vector does not move its data, so the row's pointer stays good, but the row
    // holds its own size and must be told.
    Resource(firmware::kBfResource).size = 200;
    ASSERT_TRUE(Load());
    EXPECT_EQ(FindImageSlot(firmware::kBfResource)->version, 0u);
}

TEST_F(LoadImagesTest, RunningTwiceGivesTheSameTableAndText) {
    ASSERT_TRUE(Load());
    const std::string first = pane.Text();
    std::vector<ImageSlot> before;
    for (const ImageSlot& slot : ImageTable()) {
        // The fields are copied one by one and ownedBuffer is left out, as the snapshot is only
        // compared. It keeps the addresses, so the second run must point each slot at the very
        // same bytes.
        ImageSlot copy;
        copy.resourceId = slot.resourceId;
        copy.version = slot.version;
        copy.secondVersion = slot.secondVersion;
        copy.data = slot.data;
        copy.size = slot.size;
        copy.ownsData = slot.ownsData;
        before.push_back(std::move(copy));
    }
    ASSERT_TRUE(Load());
    EXPECT_EQ(pane.Text(), first);
    for (size_t i = 0; i < before.size(); ++i) {
        const ImageSlot& slot = ImageTable()[i];
        EXPECT_EQ(slot.version, before[i].version) << slot.name;
        EXPECT_EQ(slot.secondVersion, before[i].secondVersion) << slot.name;
        EXPECT_EQ(slot.data, before[i].data) << slot.name;
        EXPECT_EQ(slot.size, before[i].size) << slot.name;
        EXPECT_EQ(slot.ownsData, before[i].ownsData) << slot.name;
    }
}

TEST_F(LoadImagesTest, ReplacedFileBuffersAreReleased) {
    // Under the leak checker: each owned buffer must go when it is replaced.
    const std::string path = WriteTempFile("package.rbf", MakePackage({{4, 0x80}}));
    ASSERT_TRUE(Load(path));
    // The second load finds a buffer the slot already owns and has to free it; the load after that
    // goes back to the built-in package, which must leave no buffer behind.
    ASSERT_TRUE(Load(path));
    EXPECT_TRUE(Mc().ownsData);
    ASSERT_TRUE(Load());
    EXPECT_FALSE(Mc().ownsData);
    EXPECT_EQ(Mc().ownedBuffer, nullptr);
}

TEST_F(LoadImagesTest, LoadImageFileLeavesTheSlotAsItWasOnFailure) {
    ImageSlot slot;
    // A slot outside the image table. The version word is bytes 4 to 7, here 1, and the ninth byte
    // makes the file longer than the minimum.
    ASSERT_TRUE(LoadImageFile(WriteTempFile("a.rbf", {9, 9, 9, 9, 1, 0, 0, 0, 7}), slot));
    const uint8_t* data = slot.data;
    EXPECT_EQ(slot.version, 1u);
    EXPECT_EQ(slot.size, 9u);
    // Loading a file sets this to 0, so a value of 5 that survives shows that a failed load did
    // not touch it.
    slot.secondVersion = 5;
    const std::string folder = std::filesystem::path(WriteTempFile("none", {})).parent_path().string();
    const std::string fifo = folder + "/package.fifo";
    std::filesystem::remove(fifo);
    // A FIFO without a writer would block an ordinary open; /dev/zero never
    // ends. Neither is there on Windows.
    std::vector<std::string> paths = {std::string(), WriteTempFile("short.rbf", {1, 2, 3}),
                                      WriteTempFile("none", {}) + ".missing", folder};
    if (MakeFifo(fifo)) paths.push_back(fifo);
    if (std::filesystem::exists("/dev/zero")) paths.push_back("/dev/zero");
    for (const std::string& path : paths) {
        EXPECT_FALSE(LoadImageFile(path, slot)) << path;
        // The same address, not just the same bytes: the old buffer must be neither freed nor
        // replaced until the new file has been read in full.
        EXPECT_EQ(slot.data, data);
        EXPECT_EQ(slot.size, 9u);
        EXPECT_EQ(slot.version, 1u);
        EXPECT_EQ(slot.secondVersion, 5u);
        EXPECT_TRUE(slot.ownsData);
    }
}

TEST_F(LoadImagesTest, CheckPackageFileSaysWhyTheLoaderWouldRefuseAFile) {
    const std::string folder = std::filesystem::path(WriteTempFile("none", {})).parent_path().string();
    const std::string fifo = folder + "/check.fifo";
    std::filesystem::remove(fifo);
    struct Case {
        std::string path;
        PackageFileVerdict verdict;
    };
    // Eight bytes and seven lie on either side of the shortest file that can hold a version.
    std::vector<Case> cases = {
        {WriteTempFile("a.rbf", {9, 9, 9, 9, 1, 0, 0, 0}), PackageFileVerdict::Loadable},
        {WriteTempFile("short.rbf", {1, 2, 3, 4, 5, 6, 7}), PackageFileVerdict::TooShort},
        {folder + "/missing.rbf", PackageFileVerdict::CannotOpen},
        {folder, PackageFileVerdict::Directory},
    };
    if (MakeFifo(fifo)) cases.push_back({fifo, PackageFileVerdict::NotRegularFile});
    if (std::filesystem::exists("/dev/zero")) cases.push_back({"/dev/zero", PackageFileVerdict::NotRegularFile});
    for (const Case& c : cases) {
        const PackageFileCheck check = CheckPackageFile(c.path);
        EXPECT_EQ(check.verdict, c.verdict) << c.path;
        // An error number comes only with a failed open. The other refusals are the checker's own
        // findings and leave it at 0.
        EXPECT_EQ(check.error != 0, c.verdict == PackageFileVerdict::CannotOpen) << c.path;
        ImageSlot slot;
        // The check and the loader must agree on each path, or the reason given would not fit what
        // happens.
        EXPECT_EQ(LoadImageFile(c.path, slot), c.verdict == PackageFileVerdict::Loadable) << c.path;
    }
}
