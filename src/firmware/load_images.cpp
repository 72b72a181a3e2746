#include "firmware/load_images.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>

#include "base/little_endian.h"
#include "base/model_names.h"
#include "base/prompter.h"
#include "firmware/bitstream_version.h"
#include "firmware/image_table.h"
#include "firmware/package_format.h"
#include "firmware/package_layout.h"
#include "firmware/program_resources.h"

using namespace kpx;

namespace {

// The version word sits at byte 4; anything shorter carries none.
constexpr long kMinimumPackageFileSize = 8;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

bool Fail(const char* text) {
    AskOperator({"FATAL", text, PromptIcon::Error, PromptButtons::Ok});
    return false;
}

void TakeBitstreamVersions(ImageSlot& slot) {
    const uint32_t bits = ExtractBitstreamVersion(slot.Bytes());
    slot.version = FirstVersionOf(bits);
    slot.secondVersion = SecondVersionOf(bits);
}

}  // namespace

bool LoadImageFile(const std::string& path, ImageSlot& slot) {
    if (path.empty()) return false;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return false;
    const long length = std::ftell(file.get());
    if (length < kMinimumPackageFileSize || static_cast<unsigned long>(length) > std::numeric_limits<uint32_t>::max()) {
        return false;
    }
    if (std::fseek(file.get(), 0, SEEK_SET) != 0) return false;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(length)]);
    if (!buffer) return false;
    const size_t bytesRead = std::fread(buffer.get(), 1, static_cast<size_t>(length), file.get());
    if (bytesRead < static_cast<size_t>(kMinimumPackageFileSize)) return false;
    SetOwnedData(slot, std::move(buffer), static_cast<uint32_t>(bytesRead));
    slot.secondVersion = 0;
    slot.version = ReadLe32(slot.Bytes(), package::kVersionAt);
    return true;
}

bool LoadImages(TextPane& pane, const std::string& packagePath, const std::string& modelText, ImageSlot*& mcSlot) {
    pane.Clear();
    AppendLog(pane, "Included components:\r\n");
    const bool series78 = IsSeries78Model(modelText);

    for (ImageSlot& slot : ImageTable()) {
        const bool isPackage = slot.resourceId == firmware::kMcResource;
        if (isPackage && LoadImageFile(packagePath, slot)) {
            AppendLog(pane, "\r\n--- loaded from " + packagePath + " :");
        } else {
            const ProgramResource* resource = FindProgramResource(slot.resourceId);
            if (!resource) return Fail("Failed 1 ");
            if (!resource->data) return Fail("Failed 2 ");
            SetBorrowedData(slot, {resource->data, resource->size});
        }

        if (isPackage) {
            mcSlot = &slot;
            if (!series78) {
                if (slot.size >= package::kVersionAt + 4) slot.version = ReadLe32(slot.Bytes(), package::kVersionAt);
                PackageLayout layout;
                if (!ReadPackageLayout(slot.Bytes(), layout)) {
                    AppendLog(pane, "Incorrect MC header");
                    return false;
                }
            }
        }
        if (slot.resourceId == firmware::kBfResource) TakeBitstreamVersions(slot);
        AppendLog(pane, "\r\n" + SlotText(slot));
    }
    return true;
}
