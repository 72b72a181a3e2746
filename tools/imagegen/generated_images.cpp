/*
 * Builds firmware images and packages in memory from fixed sizes, versions and seeds. Each image
 * is allocated whole, then its markers or header words are laid in and FillContent covers the
 * content areas. Sums and checks are computed after the data they cover has been filled. The
 * packages collect offsets, id words and version records in a PackageHeader while their components
 * are written, then store the header and finally its check.
 */
#include "generated_images.h"

#include <cstring>
#include <span>

#include "base/little_endian.h"
#include "firmware/image_id_word.h"
#include "firmware/package_format.h"
#include "image_content.h"

using namespace kpx;

namespace {

// ---- UX: Cypress EZ-USB FX3 boot image ----
// "CY", control byte, image type 0xB0, then sections (length in words,
// load address, data), a zero-length section carrying the entry point, and
// the 32-bit sum of all section data words.
constexpr size_t kUxSize = 181'800;
constexpr uint8_t kUxImageControl = 0x1C;
constexpr uint8_t kUxImageType = 0xB0;
constexpr uint32_t kUxVersion = 0x00020300;
struct Fx3Section {
    uint32_t address;
    uint32_t words;
};
// The lengths are tied to kUxSize: 4 bytes of header, 8 + 160,000 and 8 + 21,768 for the sections
// and 12 at the end make 181,800. Change one and the other must follow.
constexpr Fx3Section kUxSections[] = {{0x40003000, 40'000}, {0x00000100, 5'442}};
constexpr uint32_t kUxEntryPoint = 0x40003000;

// ---- UF: FPGA image behind 0xFF filler ----
constexpr size_t kUfSize = 368'011;
constexpr size_t kUfFillerBytes = 0x200;
constexpr uint32_t kUfVersion = 0x00010304;

// ---- BF: raw bitstream, 128 bytes of 0xFF, then header words whose single
// bits spell out the id word (see ExtractBitstreamVersion) ----
constexpr size_t kBfSize = 3'408'627;
constexpr uint32_t kBfIdWord = 0xFF113543;
constexpr size_t kBfHeaderWordsAt = 0x80;
// The 32 id bits take one word each from 0xA4, and 0xA4 + 32 * 4 = 0x124. The nine words from 0x80
// up to 0xA4 come before the id.
constexpr size_t kBfHeaderWordsEnd = 0x124;
constexpr uint32_t kBfHeaderWordBase = 0x5A5A5A50;  // bits 0..3 clear: check value 0

// ---- PD, PX: 4096-byte header, then the payload ----
constexpr size_t kPowerDeliveryHeaderSize = 0x1000;
constexpr uint32_t kPowerDeliveryMagic = 0xACE00001;
constexpr uint32_t kPowerDeliverySecondWord = 0xFFFFFFFE;

// ---- MC: the main package ----
constexpr size_t kMainPackageSize = 53'411'840;
constexpr uint32_t kMainPackageVersion = 0x156A;
struct ShippedComponent {
    uint32_t offset;
    uint32_t size;
    ImageIdWord idWord;
};
// The components lie end to end: 0x0010000 + 6,815,744 (0x680000) = 0x0690000, and so on until the
// last ends at 0x32F0000, which is kMainPackageSize. A changed size moves every offset after it.
constexpr ShippedComponent kShippedComponents[] = {
    {0x0010000, 6'815'744, 0xFF50719C},  // role 4
    {0x0690000, 6'815'744, 0xFF107D9C},  // role 3
    {0x0D10000, 6'750'208, 0xFF907D9C},  // role 11
    {0x1380000, 6'553'600, 0xFF50759C},  // role 5
    {0x19C0000, 6'160'384, 0xFF90719C},  // role 8
    {0x1FA0000, 6'750'208, 0xFF10799C},  // role 2
    {0x2610000, 6'881'280, 0xFF90759C},  // role 9
    {0x2CA0000, 6'619'136, 0xFF90799C},  // role 10
};
constexpr VersionTriple kShippedFirst = {1, 0, 22};
constexpr VersionTriple kShippedSecond = {1, 9, 72};

// Every component begins with 0xFF filler, as FPGA configurations do.
constexpr size_t kComponentFillerBytes = 64;

// Seeds keep the content of each image and component distinct.
constexpr uint32_t kUxSeed = 0x5558;
constexpr uint32_t kUfSeed = 0x5546;
constexpr uint32_t kBfSeed = 0x4246;
constexpr uint32_t kPdSeed = 0x5044;
constexpr uint32_t kPxSeed = 0x5058;
// The component's index is added to this, giving each component its own seed.
constexpr uint32_t kComponentSeed = 0x4D43'0000;

// `out` must hold at least kComponentFillerBytes; the memset does not check.
void WriteComponent(std::span<uint8_t> out, uint32_t seed) {
    std::memset(out.data(), 0xFF, kComponentFillerBytes);
    FillContent(out.subspan(kComponentFillerBytes), seed);
}

// `size` counts the header too and must leave room behind it for the version marker: 64,660 bytes
// give a payload of 60,564. Header bytes after the five words stay zero.
Bytes MakePowerDeliveryImage(size_t size, uint32_t version, uint32_t seed) {
    Bytes image(size, 0);
    const std::span<uint8_t> bytes(image);
    const std::span<uint8_t> payload = bytes.subspan(kPowerDeliveryHeaderSize);
    WriteVersionMarker(payload, 0, version);
    FillContent(payload.subspan(kVersionMarkerSize), seed);
    WriteLe32(bytes, 0, kPowerDeliveryMagic);
    WriteLe32(bytes, 4, kPowerDeliverySecondWord);
    WriteLe32(bytes, 8, static_cast<uint32_t>(kPowerDeliveryHeaderSize));
    WriteLe32(bytes, 12, static_cast<uint32_t>(payload.size()));
    // Covers the payload alone, so it has to follow both the marker and the content.
    WriteLe32(bytes, 16, HeaderCheck(payload));
    return image;
}

// Carries no offset: MakeSamplePackage places the components one after another in list order.
struct SampleComponent {
    RoleCode role;
    uint32_t size;
};

// A whole package in the main package format, small components.
Bytes MakeSamplePackage(uint32_t version, VersionTriple first, VersionTriple second,
                        std::span<const SampleComponent> components, uint32_t seed) {
    size_t size = package::kFirstComponentOffset;
    for (const SampleComponent& component : components) size += component.size;
    Bytes package(size, 0);
    const std::span<uint8_t> bytes(package);

    PackageHeader header{};
    header.headerWords = package::kHeaderWordsWritten;
    header.version = version;
    header.componentCount = static_cast<uint32_t>(components.size());
    header.totalWords = static_cast<uint32_t>(size / 4);
    // One byte each for minor and patch, so {1, 9, 36} packs to 0x00010924; a value above 255
    // would run into its neighbour.
    const uint32_t firstPacked = static_cast<uint32_t>(first.major << 16 | first.minor << 8 | first.patch);
    const uint32_t secondPacked = static_cast<uint32_t>(second.major << 16 | second.minor << 8 | second.patch);
    // Advances by each component's size, in step with the sum that sized the buffer. Three
    // components of 0x8000 start at 0, 0x8000 and 0x10000 past the first offset.
    uint32_t position = package::kFirstComponentOffset;
    for (size_t i = 0; i < components.size(); ++i) {
        header.offsets[i] = position;
        header.idWords[i] = MakeImageIdWord(components[i].role, firstPacked, secondPacked);
        std::memcpy(header.records[i].tag, "KORV", 4);
        header.records[i].first = first;
        header.records[i].second = second;
        WriteComponent(bytes.subspan(position, components[i].size), seed + static_cast<uint32_t>(i));
        position += components[i].size;
    }
    WritePackageHeader(header, bytes);
    // Works on the bytes alone, so the header must already be written into them.
    StoreHeaderCheck(bytes);
    return package;
}

}  // namespace

Bytes MakeUxImage() {
    Bytes image(kUxSize, 0);
    const std::span<uint8_t> bytes(image);
    bytes[0] = 'C';
    bytes[1] = 'Y';
    bytes[2] = kUxImageControl;
    bytes[3] = kUxImageType;
    // Walks the image behind the 4-byte header: each section moves it by 8 bytes of length and
    // address plus its data.
    size_t at = 4;
    uint32_t checksum = 0;
    for (size_t s = 0; s < std::size(kUxSections); ++s) {
        const Fx3Section& section = kUxSections[s];
        WriteLe32(bytes, at, section.words);
        WriteLe32(bytes, at + 4, section.address);
        const std::span<uint8_t> data = bytes.subspan(at + 8, size_t{section.words} * 4);
        // Only the first section carries the version marker; its content starts behind it.
        if (s == 0) {
            WriteVersionMarker(data, 0, kUxVersion);
            FillContent(data.subspan(kVersionMarkerSize), kUxSeed);
        } else {
            FillContent(data, kUxSeed + static_cast<uint32_t>(s));
        }
        // Adds data words only, not lengths or addresses, and wraps modulo 2^32. It must run after
        // the section is filled.
        for (size_t w = 0; w < data.size(); w += 4) checksum += ReadLe32(data, w);
        at += 8 + data.size();
    }
    WriteLe32(bytes, at, 0);
    WriteLe32(bytes, at + 4, kUxEntryPoint);
    WriteLe32(bytes, at + 8, checksum);
    return image;
}

// The buffer starts out as 0xFF, so the filler before the marker needs no write of its own.
Bytes MakeUfImage() {
    Bytes image(kUfSize, 0xFF);
    const std::span<uint8_t> bytes(image);
    WriteVersionMarker(bytes, kUfFillerBytes, kUfVersion);
    FillContent(bytes.subspan(kUfFillerBytes + kVersionMarkerSize), kUfSeed);
    return image;
}

Bytes MakeBfImage() {
    Bytes image(kBfSize, 0xFF);
    const std::span<uint8_t> bytes(image);
    for (size_t at = kBfHeaderWordsAt; at < kBfHeaderWordsEnd; at += 4) {
        // Bit k of the id word is bit 0 of the word at 0xA4 + 4k.
        const bool inId = at >= 0xA4;
        // The id word ends in binary 0011, so the words at 0xA4 and 0xA8 become 0x5A5A5A51 and the
        // one at 0xAC stays 0x5A5A5A50.
        const uint32_t bit = inId ? (kBfIdWord >> ((at - 0xA4) / 4)) & 1 : 0;
        WriteLe32(bytes, at, kBfHeaderWordBase | bit);
    }
    // Starts right behind the last header word, leaving the header words and the leading 128 bytes
    // of 0xFF as they are.
    FillContent(bytes.subspan(kBfHeaderWordsEnd), kBfSeed);
    return image;
}

Bytes MakePdImage() { return MakePowerDeliveryImage(64'660, 0x0000000F, kPdSeed); }

Bytes MakePxImage() { return MakePowerDeliveryImage(13'504, 0x00000002, kPxSeed); }

// Same layout steps as MakeSamplePackage, but offsets and id words come ready from
// kShippedComponents instead of being computed, and all components share one pair of versions.
Bytes MakeMainPackage() {
    Bytes package(kMainPackageSize, 0);
    const std::span<uint8_t> bytes(package);
    PackageHeader header{};
    header.headerWords = package::kHeaderWordsWritten;
    header.version = kMainPackageVersion;
    header.componentCount = static_cast<uint32_t>(std::size(kShippedComponents));
    header.totalWords = static_cast<uint32_t>(kMainPackageSize / 4);
    for (size_t i = 0; i < std::size(kShippedComponents); ++i) {
        const ShippedComponent& component = kShippedComponents[i];
        header.offsets[i] = component.offset;
        header.idWords[i] = component.idWord;
        std::memcpy(header.records[i].tag, "KORV", 4);
        header.records[i].first = kShippedFirst;
        header.records[i].second = kShippedSecond;
        WriteComponent(bytes.subspan(component.offset, component.size), kComponentSeed + static_cast<uint32_t>(i));
    }
    WritePackageHeader(header, bytes);
    StoreHeaderCheck(bytes);
    return package;
}

// A single component with role 4. The version 0x206 is the packed form of {0, 2, 6}, so the two
// should change together.
Bytes MakeDpHeaderFile() {
    constexpr SampleComponent components[] = {{4, 0x10000}};
    return MakeSamplePackage(0x00000206, {0, 2, 6}, {1, 9, 36}, components, 0x4450'0000);
}

// Three components of equal size, with roles 5, 8 and 2 in that order; their seeds run from
// 0x48440000 to 0x48440002.
Bytes MakeHdmiHeaderFile() {
    constexpr SampleComponent components[] = {{5, 0x8000}, {8, 0x8000}, {2, 0x8000}};
    return MakeSamplePackage(0x00000207, {0, 2, 7}, {1, 9, 36}, components, 0x4844'0000);
}
