/*
 * Lays out the header and table of an image store, makes its digest entry, and checks both when a
 * store is read. Reading takes three steps that must run in order, each relying on the one before:
 * ReadImageStoreTable bounds the entries, ReadImageStoreDigests finds the digest entry through
 * that table, and VerifyImageStoreImages hashes the image bytes. DigestRecords builds the record
 * bytes for both the writing and the reading side, so the two hash the same layout. Nothing is
 * kept between calls.
 */
#include "firmware/image_store_format.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/crc32_cksum.h"
#include "base/format.h"
#include "base/little_endian.h"

using namespace kpx;

namespace {

// Rounds up to a multiple of 16 and leaves a multiple as it is: 68 gives 83 / 16 * 16 = 80, and 80
// stays 80.
uint64_t AlignUp(uint64_t value) {
    return (value + store::kImageAlignment - 1) / store::kImageAlignment * store::kImageAlignment;
}

}  // namespace

bool LayOutImageStore(std::vector<ImageStoreEntry>& entries, std::vector<uint8_t>& header) {
    if (entries.empty() || entries.size() > store::kMaxImages) return false;
    // Two images of 100 and 50 bytes: the table ends at 32 + 24 = 56, the first image lies at 64
    // and ends at 164, the second lies at 176, and the length is 226, with no padding after the
    // last image.
    const size_t tableEnd = store::kTableAt + entries.size() * store::kEntrySize;
    header.assign(tableEnd, 0);
    uint64_t at = AlignUp(tableEnd);
    uint64_t end = at;
    for (size_t i = 0; i < entries.size(); ++i) {
        at = AlignUp(end);
        end = at + entries[i].size;
        // The table stores 32-bit offsets. An end that fits means the offset fits too, so the cast
        // below loses nothing. Entries before the refused one already have their offsets by then.
        if (end > std::numeric_limits<uint32_t>::max()) return false;
        entries[i].offset = static_cast<uint32_t>(at);
        const size_t entryAt = store::kTableAt + i * store::kEntrySize;
        WriteLe32(header, entryAt, entries[i].id);
        WriteLe32(header, entryAt + 4, entries[i].offset);
        WriteLe32(header, entryAt + 8, entries[i].size);
    }
    std::memcpy(header.data(), store::kMagic, sizeof store::kMagic);
    WriteLe32(header, store::kFormatAt, store::kFormat);
    WriteLe32(header, store::kCountAt, static_cast<uint32_t>(entries.size()));
    WriteLe64(header, store::kLengthAt, end);
    // Taken after the loop has filled the table. It covers the bytes from 32 on, so storing it at
    // 24 does not change what it covers.
    WriteLe32(header, store::kTableCheckAt, Crc32Cksum(std::span<const uint8_t>(header).subspan(store::kTableAt)));
    return true;
}

bool ReadImageStoreTable(std::span<const uint8_t> file, std::vector<ImageStoreEntry>& entries, std::string& fault) {
    entries.clear();
    // The size test comes first: it keeps the comparison and the reads of the fixed fields below
    // inside the file.
    if (file.size() < store::kTableAt || std::memcmp(file.data(), store::kMagic, sizeof store::kMagic) != 0) {
        fault = "not an image store";
        return false;
    }
    const uint32_t format = ReadLe32(file, store::kFormatAt);
    if (format != store::kFormat) {
        fault = Format("store format %u, this program reads format %u", format, store::kFormat);
        return false;
    }
    const uint64_t length = ReadLe64(file, store::kLengthAt);
    // The length must match exactly, so a file with bytes added at its end is refused as well.
    if (length != file.size()) {
        fault = Format("it ends after %zu bytes, its table says %llu", file.size(),
                       static_cast<unsigned long long>(length));
        return false;
    }
    const uint32_t count = ReadLe32(file, store::kCountAt);
    const size_t tableEnd = store::kTableAt + size_t{count} * store::kEntrySize;
    // The table is cut out of the file only after this test, so a damaged count cannot make the
    // subspan below run past the end.
    if (count == 0 || count > store::kMaxImages || tableEnd > file.size()) {
        fault = Format("its table holds %u images", count);
        return false;
    }
    const std::span<const uint8_t> table = file.subspan(store::kTableAt, tableEnd - store::kTableAt);
    if (Crc32Cksum(table) != ReadLe32(file, store::kTableCheckAt)) {
        fault = "its table fails its check";
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = i * store::kEntrySize;
        const ImageStoreEntry entry{ReadLe32(table, at), ReadLe32(table, at + 4), ReadLe32(table, at + 8)};
        // Added in 64 bits: offset 0xFFFFFFF0 with size 0x20 would wrap to 0x10 in 32 bits and
        // pass.
        if (entry.offset < tableEnd || uint64_t{entry.offset} + entry.size > file.size()) {
            fault = Format("image %u lies outside the file", entry.id);
            // A caller gets the whole table or an empty one, not the entries read so far.
            entries.clear();
            return false;
        }
        // Images are looked up by number and the first match wins, so a second entry of the same
        // number could not be reached. With at most 64 entries a plain scan is enough.
        const bool repeated = std::any_of(entries.begin(), entries.end(),
                                          [&](const ImageStoreEntry& other) { return other.id == entry.id; });
        if (repeated) {
            fault = Format("image %u appears twice", entry.id);
            entries.clear();
            return false;
        }
        entries.push_back(entry);
    }
    return true;
}

namespace {

// The records of the digest entry and the store's digest over them.
bool DigestRecords(std::span<const ImageDigest> images, std::vector<uint8_t>& records, Sha256Digest& store) {
    // A record is 36 bytes, the number at 0 and the digest at 4, so the third one starts at 72.
    records.assign(images.size() * store::kDigestRecordSize, 0);
    for (size_t i = 0; i < images.size(); ++i) {
        const size_t at = i * store::kDigestRecordSize;
        WriteLe32(records, at, images[i].id);
        std::memcpy(records.data() + at + 4, images[i].digest.data(), store::kDigestSize);
    }
    return Sha256Of(records, store);
}

}  // namespace

bool MakeImageStoreDigests(std::span<const ImageStoreImage> images, std::vector<uint8_t>& entry) {
    std::vector<ImageDigest> digests;
    for (const ImageStoreImage& image : images) {
        ImageDigest digest{image.id, {}};
        if (!Sha256Of(image.bytes, digest.digest)) return false;
        digests.push_back(digest);
    }
    std::vector<uint8_t> records;
    Sha256Digest store{};
    if (!DigestRecords(digests, records, store)) return false;
    // The store's digest covers the records behind it and not itself. Six images give 32 + 6 * 36
    // = 248 bytes.
    entry.assign(store.begin(), store.end());
    entry.insert(entry.end(), records.begin(), records.end());
    return true;
}

bool ReadImageStoreDigests(std::span<const uint8_t> file, const std::vector<ImageStoreEntry>& entries,
                           ImageStoreDigests& digests, std::string& fault) {
    // Stays empty on every failure; the result is filled in at the end, after the last check.
    digests = {};
    const auto own = std::find_if(entries.begin(), entries.end(),
                                  [](const ImageStoreEntry& entry) { return entry.id == store::kDigestEntry; });
    if (own == entries.end()) {
        fault = "it carries no SHA-256 digests of its images";
        return false;
    }
    // The digest entry was found, so there is at least one entry and this cannot wrap.
    const size_t others = entries.size() - 1;
    // An exact size keeps every record read in the loop below inside the entry.
    if (own->size != store::kDigestSize + others * store::kDigestRecordSize) {
        fault = Format("its digest entry holds %u bytes, %zu images need %zu", own->size, others,
                       store::kDigestSize + others * store::kDigestRecordSize);
        return false;
    }
    const std::span<const uint8_t> entry = file.subspan(own->offset, own->size);
    std::vector<ImageDigest> images;
    size_t record = 0;
    for (const ImageStoreEntry& image : entries) {
        if (image.id == store::kDigestEntry) continue;
        // The record number advances only for entries other than the digest entry, so the records
        // still line up when that entry stands in the middle of the table.
        const size_t at = store::kDigestSize + record++ * store::kDigestRecordSize;
        ImageDigest digest{ReadLe32(entry, at), {}};
        if (digest.id != image.id) {
            fault = Format("its digest entry does not list image %u in its place", image.id);
            return false;
        }
        std::memcpy(digest.digest.data(), entry.data() + at + 4, store::kDigestSize);
        images.push_back(digest);
    }
    std::vector<uint8_t> records;
    Sha256Digest computed{};
    // The records rebuilt from the parsed values equal those in the entry byte for byte, so their
    // digest can be compared with the entry's first 32 bytes.
    if (!DigestRecords(images, records, computed)) {
        fault = "no SHA-256 digest can be computed";
        return false;
    }
    if (!std::equal(computed.begin(), computed.end(), entry.begin())) {
        fault = "its digest entry does not match its own digest";
        return false;
    }
    digests.store = computed;
    digests.images = std::move(images);
    return true;
}

bool VerifyImageStoreImages(std::span<const uint8_t> file, const std::vector<ImageStoreEntry>& entries,
                            const ImageStoreDigests& digests, uint32_t& badImage, std::string& fault) {
    // The digest entry is not among these images; ReadImageStoreDigests has checked it against its
    // own digest. `file` and `entries` must be the ones ReadImageStoreTable accepted, as subspan
    // does not check its range.
    for (const ImageDigest& expected : digests.images) {
        const auto entry = std::find_if(entries.begin(), entries.end(),
                                        [&](const ImageStoreEntry& e) { return e.id == expected.id; });
        Sha256Digest computed{};
        // The lookup is tested first, so a missing entry is not dereferenced. It is reported like
        // a failed hash.
        if (entry == entries.end() || !Sha256Of(file.subspan(entry->offset, entry->size), computed)) {
            badImage = expected.id;
            fault = Format("no SHA-256 digest can be computed for image %u", expected.id);
            return false;
        }
        if (computed != expected.digest) {
            badImage = expected.id;
            fault = Format("image %u does not match its SHA-256 digest", expected.id);
            return false;
        }
    }
    return true;
}
