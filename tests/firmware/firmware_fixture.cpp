/*
 * Builds the inputs of the firmware tests in memory: packages, raw bitstreams, a resource table
 * and temporary files. Contents follow from the arguments alone, so a test can work out what to
 * expect at a given offset. MakePackage writes components and header fields in one pass, then the
 * header and its check. StandInResources only points at its images, whereas the other builders
 * return bytes the caller owns.
 */
#include "firmware_fixture.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>

#include "base/little_endian.h"
#include "firmware/package_format.h"

using namespace kpx;

Bytes MakePackage(std::initializer_list<FixtureComponent> components, uint32_t version, uint32_t headerWords) {
    size_t size = package::kFirstComponentOffset;
    for (const FixtureComponent& component : components) size += component.size;
    Bytes package(size, 0);
    const std::span<uint8_t> bytes(package);
    PackageHeader header{};
    header.headerWords = headerWords;
    header.version = version;
    header.componentCount = static_cast<uint32_t>(components.size());
    header.totalWords = static_cast<uint32_t>(size / 4);
    uint32_t position = package::kFirstComponentOffset;
    uint32_t index = 0;
    for (const FixtureComponent& component : components) {
        header.offsets[index] = position;
        header.idWords[index] = MakeImageIdWord(component.role, 0x010007, 0x01090C);
        std::memcpy(header.records[index].tag, "KORV", 4);
        header.records[index].first = {1, 0, 22};
        // The last part grows with the index, so a second component reads 1.9.73 and a mixed-up
        // record shows.
        header.records[index].second = {1, 9, 72 + static_cast<int32_t>(index)};
        // After 16 filler bytes the pattern depends on index and position: byte 16 of component 1
        // is 37 + 112 + 0 = 149.
        for (uint32_t k = 0; k < component.size; ++k) {
            package[position + k] = k < 16 ? 0xFF : static_cast<uint8_t>(index * 37 + k * 7 + (k >> 8));
        }
        position += component.size;
        ++index;
    }
    WritePackageHeader(header, bytes);
    // Comes last because the check is computed over the header bytes just written.
    StoreHeaderCheck(bytes);
    return package;
}

std::vector<ProgramResource> StandInResources(const Bytes& bf, const Bytes& mc) {
    // UX and UF carry the version marker an instrument reports once it runs
    // them ("KVER" and the table's version), as the real images do.
    static const Bytes ux = {'C', 'Y', 0x1C, 0xB0, 'K', 'V', 'E', 'R', 0x00, 0x03, 0x02, 0x00};
    // Static, since the returned entries keep bare pointers to these bytes after the function has
    // ended.
    static const Bytes uf = {0xFF, 0xFF, 0xFF, 0xFF, 'K', 'V', 'E', 'R', 0x04, 0x03, 0x01, 0x00};
    static const Bytes pd = {1, 0, 0xE0, 0xAC};
    static const Bytes px = {1, 0, 0xE0, 0xAC, 5};
    const auto entry = [](uint32_t id, const Bytes& bytes) {
        return ProgramResource{id, bytes.data(), static_cast<uint32_t>(bytes.size())};
    };
    return {
        entry(firmware::kUxResource, ux), entry(firmware::kUfResource, uf), entry(firmware::kBfResource, bf),
        entry(firmware::kPdResource, pd), entry(firmware::kPxResource, px), entry(firmware::kMcResource, mc),
    };
}

Bytes MakeBitstream(ImageIdWord idWord, size_t size) {
    Bytes image(size, 0xFF);
    const std::span<uint8_t> bytes(image);
    for (size_t at = 0x80; at + 4 <= size && at < 0x124; at += 4) {
        // Id bits run from the lowest up: bit 0 at 0xA4, bit 31 at 0x120. Words before 0xA4 keep
        // bit 0 clear.
        const uint32_t bit = at >= 0xA4 ? (idWord >> ((at - 0xA4) / 4)) & 1 : 0;
        WriteLe32(bytes, at, 0x12345670 | bit);
    }
    return image;
}

std::string WriteTempFile(const std::string& name, const Bytes& bytes) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // A folder per test keeps equal file names apart. Names of parameterized tests contain
    // slashes, which would create nested folders.
    std::string folder = std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : folder) {
        if (c == '/') c = '_';
    }
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "kpx-firmware" / folder;
    std::filesystem::create_directories(dir);
    const std::string path = (dir / name).string();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file) {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    return path;
}
