#pragma once
// The image store: one file beside the programs that holds the six images
// every program of a release loads, mapped into memory and used in place.
// The build writes it once (tools/imagegen); kpxconfig, kpxupdate and the
// tests read it, so a release carries one copy of the images however many
// programs load them.
//
// Layout, every field little-endian:
//   0   8  magic "KPXIMAGE"
//   8   4  format (kFormat)
//   12  4  image count, 1..kMaxImages
//   16  8  length of the whole file in bytes
//   24  4  CRC-32/CKSUM of the entry table
//   28  4  zero
//   32     the entry table: per image its resource number, offset and size
//          (12 bytes), then the images, each at a 16-byte boundary.
// The length and the table check find a store cut short by a full disk or an
// interrupted copy, and a table that points anywhere but into the file. The
// digest entry (kDigestEntry) finds any change inside an image: a byte
// flipped, a range zeroed, two images swapped.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/sha256.h"

namespace kpx::store {

constexpr char kMagic[8] = {'K', 'P', 'X', 'I', 'M', 'A', 'G', 'E'};
// 2: the digest entry is part of the format (a store of format 1 has none).
constexpr uint32_t kFormat = 2;
constexpr uint32_t kMaxImages = 64;
constexpr size_t kFormatAt = 8;
constexpr size_t kCountAt = 12;
constexpr size_t kLengthAt = 16;
constexpr size_t kTableCheckAt = 24;
constexpr size_t kTableAt = 32;
constexpr size_t kEntrySize = 12;
constexpr size_t kImageAlignment = 16;
// An entry of a store that names its release: the release's version as
// text ("2026.12.1"), at most kMaxReleaseText bytes. The programs look images
// up by their resource numbers, so a store of any release is read alike; a
// store without this entry is of no named release.
constexpr uint32_t kReleaseEntry = 1000;
constexpr size_t kMaxReleaseText = 64;
// The entry holding the SHA-256 digests, laid out as
//   0   32  the store's digest: SHA-256 of the records below, so it names
//           the images and the release together
//   32      per other entry of the table, in table order: its resource
//           number (4) and the SHA-256 of its bytes (32).
// Every store this program uses carries it: a store without it cannot be
// verified, and nothing unverified is written to an instrument.
constexpr uint32_t kDigestEntry = 1001;
constexpr size_t kDigestSize = 32;
constexpr size_t kDigestRecordSize = 4 + kDigestSize;

}  // namespace kpx::store

struct ImageStoreEntry {
    uint32_t id;
    uint32_t offset;
    uint32_t size;
};

// The header and entry table of a store holding images of these numbers and
// sizes in this order; fills in each entry's offset. The images follow at
// their offsets, zeros between them. False when the images do not fit the
// format (too many, or past 4 GB).
bool LayOutImageStore(std::vector<ImageStoreEntry>& entries, std::vector<uint8_t>& header);

// Reads and checks the entry table of a whole store file. False, with what
// is wrong in `fault` ("not an image store", "it ends after 12 bytes, its
// table says 96", ...), when the bytes are not a store this program reads or
// any entry lies outside them.
bool ReadImageStoreTable(std::span<const uint8_t> file, std::vector<ImageStoreEntry>& entries, std::string& fault);

struct ImageStoreImage {
    uint32_t id;
    std::span<const uint8_t> bytes;
};

struct ImageDigest {
    uint32_t id;
    Sha256Digest digest;
};

struct ImageStoreDigests {
    Sha256Digest store{};
    std::vector<ImageDigest> images;  // in table order
};

// The digest entry's bytes for a store of these images (every entry of the
// table but the digest entry, in table order). False when no digest can be
// computed.
bool MakeImageStoreDigests(std::span<const ImageStoreImage> images, std::vector<uint8_t>& entry);

// Reads the digest entry of a store whose table ReadImageStoreTable read:
// one record for every other entry, in the same order, and the store's
// digest over them. Nothing of the images is read. False, with what is
// wrong in `fault`, for a store without digests or with a digest entry that
// does not describe its table.
bool ReadImageStoreDigests(std::span<const uint8_t> file, const std::vector<ImageStoreEntry>& entries,
                           ImageStoreDigests& digests, std::string& fault);

// Computes the digest of every image and compares it with the store's.
// False at the first image that differs, with `fault` naming it ("image 130
// does not match its SHA-256 digest") and its resource number in `badImage`;
// or when no digest can be computed.
bool VerifyImageStoreImages(std::span<const uint8_t> file, const std::vector<ImageStoreEntry>& entries,
                            const ImageStoreDigests& digests, uint32_t& badImage, std::string& fault);
