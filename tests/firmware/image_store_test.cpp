// The image store: its table laid out and checked, the file mapped once, and
// what the operator is told when the store beside the program is missing or
// damaged. The build's own store is tested in embedded_images_test.cpp.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/crc32_cksum.h"
#include "base/little_endian.h"
#include "base/sha256.h"
#include "base/plain_text_pane.h"
#include "base/program_directory.h"
#include "firmware/image_store.h"
#include "firmware/image_store_format.h"
#include "firmware/image_table.h"
#include "firmware/load_images.h"
#include "firmware_fixture.h"
#include "session/session_images.h"
#include "support/test_platform.h"

using namespace kpx;

namespace {

// An expected text that ends in ": " is followed by the system's reason,
// whose words differ between systems ("No such file or directory", "File
// not found").
void ExpectFault(const std::string& fault, const std::string& expected) {
    // A trailing ": " turns the comparison into a prefix match. The size check then makes sure
    // that some reason follows, since the bare prefix alone would satisfy StartsWith.
    if (expected.ends_with(": ")) {
        EXPECT_THAT(fault, ::testing::StartsWith(expected));
        EXPECT_GT(fault.size(), expected.size()) << fault;
    } else {
        EXPECT_EQ(fault, expected);
    }
}

// Owns its bytes, so a store can be put together from images whose source is already gone.
struct StoredImage {
    uint32_t id;
    Bytes bytes;
};

// A store file laid out as the build writes it: the images, then the digest
// entry. Without it, as a store of no digests (the table's own tests).
Bytes MakeStore(std::vector<StoredImage> images, bool digests = true) {
    // The digests are made before their own entry joins the list, so they cover the images but not
    // the entry itself. The entry goes last, in the table as in the file.
    if (digests) {
        std::vector<ImageStoreImage> digested;
        for (const StoredImage& image : images) digested.push_back({image.id, image.bytes});
        Bytes entry;
        // EXPECT rather than ASSERT: a fatal assertion returns without a value and does not
        // compile in a function that returns Bytes.
        EXPECT_TRUE(MakeImageStoreDigests(digested, entry));
        images.push_back({store::kDigestEntry, std::move(entry)});
    }
    std::vector<ImageStoreEntry> entries;
    // The offset is only a placeholder here; LayOutImageStore fills it in from the sizes.
    for (const StoredImage& image : images) entries.push_back({image.id, 0, static_cast<uint32_t>(image.bytes.size())});
    Bytes file;
    EXPECT_TRUE(LayOutImageStore(entries, file));
    for (size_t i = 0; i < images.size(); ++i) {
        // Zeros fill the gap up to the image's aligned offset. With kTwoImages and no digests, the
        // first image ends at 64 + 100 = 164 and twelve zeros lead to 176. The entries must be in
        // rising offset order, because a lower offset would make resize cut off images already
        // written.
        file.resize(entries[i].offset, 0);
        file.insert(file.end(), images[i].bytes.begin(), images[i].bytes.end());
    }
    return file;
}

// The table's check written again after a case altered the table on purpose,
// so that the check after it is the one that must catch the fault.
void Reseal(Bytes& file) {
    // The count is read from the file, so the check spans the entries the file claims at this
    // moment. It must still be a count that fits, or subspan would reach past the end.
    const size_t count = ReadLe32(file, store::kCountAt);
    WriteLe32(file, store::kTableCheckAt,
              Crc32Cksum(std::span<const uint8_t>(file).subspan(store::kTableAt, count * store::kEntrySize)));
}

// Byte position of a table entry. The cases below reach its fields from there: the id at +0, the
// offset at +4 and the size at +8, each a little-endian 32-bit word.
size_t EntryAt(size_t index) { return store::kTableAt + index * store::kEntrySize; }

// Two images: the table ends at 56, so they sit at 64 and 176; 183 bytes.
const std::vector<StoredImage> kTwoImages = {{130, Bytes(100, 0xAB)}, {137, Bytes(7, 0x11)}};

}  // namespace

TEST(ImageStoreFormat, ImagesLieAlignedAfterTheTableAndReadBack) {
    // Without the digest entry the table has just the two rows, which keeps the offsets and the
    // total length easy to work out by hand.
    const Bytes file = MakeStore(kTwoImages, false);
    ASSERT_EQ(file.size(), 183u);
    std::vector<ImageStoreEntry> entries;
    std::string fault;
    ASSERT_TRUE(ReadImageStoreTable(file, entries, fault)) << fault;
    // Fatal, because the loop below uses this count to index kTwoImages and offsets.
    ASSERT_EQ(entries.size(), 2u);
    const uint32_t offsets[] = {64, 176};
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].id, kTwoImages[i].id);
        EXPECT_EQ(entries[i].offset, offsets[i]);
        EXPECT_EQ(entries[i].size, kTwoImages[i].bytes.size());
        EXPECT_TRUE(std::equal(kTwoImages[i].bytes.begin(), kTwoImages[i].bytes.end(), file.begin() + offsets[i]));
    }
}

// Each case spoils a good store in one way and expects the exact words of the fault, so it also
// fixes which test in the reader speaks first when several could.
TEST(ImageStoreFormat, DamagedStoresAreRefusedWithWhatIsWrong) {
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        const char* fault;
    };
    // "table altered" turns the second size from 7 into 6 without a reseal, so the table's check
    // itself has to notice. A wrong count is reported as a count, not as a failed check, so it
    // must be tested before it decides how many bytes are summed.
    const Case cases[] = {
        {"empty", [](Bytes& f) { f.clear(); }, "not an image store"},
        {"another file", [](Bytes& f) { f[0] = 'X'; }, "not an image store"},
        {"a later format", [](Bytes& f) { WriteLe32(f, store::kFormatAt, 3); },
         "store format 3, this program reads format 2"},
        {"a store of format 1, without digests", [](Bytes& f) { WriteLe32(f, store::kFormatAt, 1); },
         "store format 1, this program reads format 2"},
        {"cut short", [](Bytes& f) { f.pop_back(); }, "it ends after 182 bytes, its table says 183"},
        {"grown", [](Bytes& f) { f.push_back(0); }, "it ends after 184 bytes, its table says 183"},
        {"no images", [](Bytes& f) { WriteLe32(f, store::kCountAt, 0); }, "its table holds 0 images"},
        {"table past the file", [](Bytes& f) { WriteLe32(f, store::kCountAt, 15); }, "its table holds 15 images"},
        {"table altered", [](Bytes& f) { f[EntryAt(1) + 8] ^= 1; }, "its table fails its check"},
        {"image past the end",
         [](Bytes& f) {
             // One byte more than is there: 176 + 8 = 184, past the 183 bytes of the file.
             WriteLe32(f, EntryAt(1) + 8, 8);
             Reseal(f);
         },
         "image 137 lies outside the file"},
        {"image over the table",
         [](Bytes& f) {
             // From offset 0 the 100 bytes end well inside the file but cover the header and
             // table, so the lower bound needs a test as much as the upper one.
             WriteLe32(f, EntryAt(0) + 4, 0);
             Reseal(f);
         },
         "image 130 lies outside the file"},
        {"offset and size wrapping",
         [](Bytes& f) {
             // In 32 bits 176 + 0xFFFFFFF0 wraps round to 160, which would look as if it lay
             // inside the 183 bytes. The reader must not be taken in by the wrapped sum.
             WriteLe32(f, EntryAt(1) + 8, 0xFFFFFFF0);
             Reseal(f);
         },
         "image 137 lies outside the file"},
        {"one image twice",
         [](Bytes& f) {
             // The second entry takes the first one's id; its offset and size stay valid, so only
             // the duplicate is left to find.
             WriteLe32(f, EntryAt(1), 130);
             Reseal(f);
         },
         "image 130 appears twice"},
    };
    for (const Case& c : cases) {
        // A fresh store for each case, so that no damage carries over into the next.
        Bytes file = MakeStore(kTwoImages, false);
        c.damage(file);
        std::vector<ImageStoreEntry> entries;
        std::string fault;
        EXPECT_FALSE(ReadImageStoreTable(file, entries, fault)) << c.name;
        EXPECT_EQ(fault, c.fault) << c.name;
        // A refusal must hand back no entries, or a caller could go on with half a table.
        EXPECT_TRUE(entries.empty()) << c.name;
    }
}

TEST(ImageStoreFormat, TooManyImagesDoNotFit) {
    std::vector<ImageStoreEntry> entries(store::kMaxImages + 1, ImageStoreEntry{1, 0, 1});
    Bytes header;
    EXPECT_FALSE(LayOutImageStore(entries, header));
    // Two entries are few enough, but their sizes alone add up to 0x100000010, more than a 32-bit
    // offset can reach.
    entries = {{1, 0, 0xFFFFFFF0}, {2, 0, 0x20}};
    EXPECT_FALSE(LayOutImageStore(entries, header));
}

// Adds nothing to the fixture; it gives the tests that need temporary files a suite name of their
// own.
class ImageStoreTest : public FirmwareTest {};

TEST_F(ImageStoreTest, AStoreFileIsMappedOnceAndUsedInPlace) {
    const std::string path = WriteTempFile("kpximages.bin", MakeStore(kTwoImages));
    std::span<const ProgramResource> first;
    std::span<const ProgramResource> second;
    std::string fault;
    ASSERT_TRUE(MapImageStore(path, first, fault)) << fault;
    ASSERT_TRUE(MapImageStore(path, second, fault)) << fault;
    // The file also carries the digest entry, yet the caller sees only the two images.
    ASSERT_EQ(first.size(), 2u);
    // The same address from both calls shows that the second one reused the first mapping instead
    // of making another.
    EXPECT_EQ(first.data(), second.data());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].id, kTwoImages[i].id);
        ASSERT_EQ(first[i].size, kTwoImages[i].bytes.size());
        EXPECT_TRUE(std::equal(kTwoImages[i].bytes.begin(), kTwoImages[i].bytes.end(), first[i].data));
    }
}

TEST_F(ImageStoreTest, AStoreThatCannotBeUsedIsNamedWithTheReason) {
    Bytes cut = MakeStore(kTwoImages, false);
    // The cut falls inside image 130, which occupies bytes 64 to 163. The table is still whole, so
    // the fault can name both lengths.
    cut.resize(100);
    const std::string shortStore = WriteTempFile("short.bin", cut);
    const std::filesystem::path folder = std::filesystem::path(shortStore).parent_path();
    const std::string fifo = (folder / "fifo.bin").string();
    // A FIFO left by an earlier run would make creating it fail, and the case would then drop out
    // unnoticed.
    std::filesystem::remove(fifo);
    const bool fifoMade = MakeFifo(fifo);
    const std::string missing = (folder / "missing.bin").string();
    const std::string directory = folder.string();

    struct Case {
        std::string path;
        std::string fault;
    };
    std::vector<Case> cases = {
        {missing, "Cannot open the image store " + missing + ": "},
        {directory, "Cannot open the image store " + directory + ": it is a directory"},
        {shortStore, "The image store " + shortStore + " is damaged: it ends after 100 bytes, its table says 183"},
    };
    if (fifoMade) cases.push_back({fifo, "Cannot open the image store " + fifo + ": not a regular file"});  // no hang
    for (const Case& c : cases) {
        std::span<const ProgramResource> resources;
        std::string fault;
        EXPECT_FALSE(MapImageStore(c.path, resources, fault)) << c.path;
        ExpectFault(fault, c.fault);
        EXPECT_TRUE(resources.empty());
    }
}

// LoadImages finds the store as the programs do, in the program's folder.
class StoreBesideTheProgramTest : public FirmwareTest {
protected:
    StoreBesideTheProgramTest() : bf_(MakeBitstream(0xFF113543)), mc_(MakePackage({{4, 0x100}}, 0x000207)) {}

    // The test's folder, holding `contents` as its image store.
    static std::string WriteStore(const Bytes& contents) {
        // The file must bear the name the loader looks for; the caller gets the folder, since that
        // is what the program directory is set to.
        return std::filesystem::path(WriteTempFile(kImageStoreFileName, contents)).parent_path().string();
    }
    // The stand-in images as a store file.
    Bytes StandInStore() {
        std::vector<StoredImage> images;
        for (const ProgramResource& resource : StandInResources(bf_, mc_)) {
            images.push_back({resource.id, Bytes(resource.data, resource.data + resource.size)});
        }
        return MakeStore(images);
    }

    PlainTextPane pane;

private:
    Bytes bf_;
    Bytes mc_;
};

TEST_F(StoreBesideTheProgramTest, LoadsTheImagesInPlace) {
    const std::string folder = WriteStore(StandInStore());
    // Redirects the program's folder for the rest of this scope. No resource table is put in force
    // here, so LoadImages has to go to the store file.
    ScopedProgramDirectory useFolder(folder);
    ASSERT_TRUE(LoadImages(pane, ""));
    EXPECT_EQ(
        pane.Text(),
        "Included components:\r\n\r\nUX 2.3.0\r\nUF 1.3.4\r\nBF 1.1.3/1.4.3\r\nPD 0.0.15\r\nPX 0.0.2\r\nMC 0.2.7");
    // Mapping the same path again gives the addresses LoadImages was given, so the pointers in the
    // table can be compared directly. Had the loader copied an image, its slot would point
    // elsewhere.
    std::span<const ProgramResource> mapped;
    std::string fault;
    ASSERT_TRUE(MapImageStore(folder + "/" + kImageStoreFileName, mapped, fault));
    ASSERT_EQ(mapped.size(), ImageTable().size());
    for (const ImageSlot& slot : ImageTable()) {
        const auto stored = std::find_if(mapped.begin(), mapped.end(),
                                         [&](const ProgramResource& r) { return r.id == slot.resourceId; });
        // Fatal, because the lines below dereference the iterator.
        ASSERT_NE(stored, mapped.end()) << slot.name;
        EXPECT_EQ(slot.data, stored->data) << slot.name;
        EXPECT_EQ(slot.size, stored->size) << slot.name;
        EXPECT_FALSE(slot.ownsData) << slot.name;
    }
    EXPECT_TRUE(prompter.asked.empty());
}

TEST_F(StoreBesideTheProgramTest, AMissingOrDamagedStoreIsFatalAndNamed) {
    Bytes notAStore = StandInStore();
    // Spoiling the first byte is enough for the file not to be recognised at all, so its table is
    // not even described in the fault.
    notAStore[0] = 0;
    const std::string damagedFolder = WriteStore(notAStore);
    // Lies inside the damaged folder but holds no store. The loader must report it missing and not
    // look one folder up.
    const std::string emptyFolder = damagedFolder + "/empty";
    std::filesystem::create_directories(emptyFolder);
    struct Case {
        std::string folder;
        std::string text;
    };
    const Case cases[] = {
        {emptyFolder, "Failed 2 \r\nCannot open the image store " + emptyFolder + "/kpximages.bin: "},
        {damagedFolder,
         "Failed 2 \r\nThe image store " + damagedFolder + "/kpximages.bin is damaged: not an image store"},
    };
    for (const Case& c : cases) {
        // The image table and the list of prompts outlast a run, so both are cleared or the second
        // case would see what the first one left.
        ResetImageTable();
        prompter.asked.clear();
        ScopedProgramDirectory useFolder(c.folder);
        EXPECT_FALSE(LoadImages(pane, "")) << c.folder;
        // The heading is written before the store is opened and nothing follows it. The pane is
        // shared by both cases, so each run must also start it afresh.
        EXPECT_EQ(pane.Text(), "Included components:\r\n");
        ASSERT_EQ(prompter.asked.size(), 1u);
        EXPECT_EQ(prompter.asked[0].caption, "FATAL");
        ExpectFault(prompter.asked[0].text, c.text);
        EXPECT_EQ(prompter.asked[0].icon, PromptIcon::Error);
    }
}

// Every image is verified against its digest once, lazily; a store changed
// inside an image is refused naming the image, one with no digests at all
// when it is opened.
TEST_F(ImageStoreTest, ImagesAreVerifiedAgainstTheirDigests) {
    const std::string good = WriteTempFile("good.bin", MakeStore(kTwoImages));
    std::string fault;
    EXPECT_TRUE(VerifyImageStore(good, fault)) << fault;
    ImageStoreDigests digests;
    ASSERT_TRUE(ImageStoreDigestsOf(good, digests, fault)) << fault;
    // One digest for each image and none for the digest entry itself, in the order of the store.
    ASSERT_EQ(digests.images.size(), 2u);
    EXPECT_EQ(digests.images[1].id, 137u);
    Sha256Digest expected{};
    // Worked out from the original bytes, independently of the entry in the file.
    ASSERT_TRUE(Sha256Of(kTwoImages[1].bytes, expected));
    EXPECT_EQ(digests.images[1].digest, expected);

    Bytes flipped = MakeStore(kTwoImages);
    std::vector<ImageStoreEntry> entries;
    ASSERT_TRUE(ReadImageStoreTable(flipped, entries, fault)) << fault;
    // Turns one byte from 0x11 into 0x91. The table's check covers only the table, so it still
    // holds and just the digest can tell.
    flipped[entries[1].offset + 3] ^= 0x80;  // inside image 137
    const std::string damaged = WriteTempFile("flipped.bin", flipped);
    std::span<const ProgramResource> resources;
    EXPECT_TRUE(MapImageStore(damaged, resources, fault)) << "the table holds: opening is not verifying";
    EXPECT_FALSE(VerifyImageStore(damaged, fault));
    EXPECT_EQ(fault, "The image store " + damaged + " is damaged: image BF (137) does not match its SHA-256 digest");

    // The trailing underscore is needed because unsigned is a keyword.
    const std::string unsigned_ = WriteTempFile("nodigests.bin", MakeStore(kTwoImages, false));
    // Missing digests are refused already at mapping, unlike a wrong one, which shows only when
    // the image is verified.
    EXPECT_FALSE(MapImageStore(unsigned_, resources, fault));
    EXPECT_EQ(fault, "The image store " + unsigned_ + " is damaged: it carries no SHA-256 digests of its images");
}
