/*
 * Builds a smaller main package from the components checked in a role tree and puts it in the slot
 * in place of its source. BuildPackage is called twice, first without a buffer for the size and
 * then with one to write, and returns 0 when it cannot build. The tree must describe the package
 * the slot holds now, since components are matched by their offsets in it.
 */
#include "firmware/package_builder.h"

#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "base/little_endian.h"
#include "firmware/image_slot.h"
#include "firmware/image_table.h"
#include "firmware/package_format.h"
#include "firmware/package_layout.h"

using namespace kpx;

namespace {

struct Selection {
    uint32_t count = 0;
    // In the order of the new package: entry n is the source component that is copied to place n.
    uint32_t sourceIndex[package::kMaxComponents] = {};
    // 64 bits wide, so that a sum of 32-bit sizes does not wrap before BuildPackage checks it.
    uint64_t total = 0;
};

// The checked items of the tree as components of the source package; false
// when one of them is not a component of it.
bool SelectComponents(const RoleTree& tree, const PackageLayout& source, Selection& selection) {
    for (int i = 0; i < tree.ItemCount(); ++i) {
        if (!tree.IsChecked(i)) continue;
        const RoleItem* item = tree.Item(i);
        if (!item) continue;
        uint32_t index = 0;
        while (index < source.count && source.offsets[index] != item->offset) ++index;
        // Offset, size and id word must all agree, so a tree made from another package is refused
        // instead of picking a wrong component.
        if (index == source.count || source.sizes[index] != item->size || source.idWords[index] != item->idWord) {
            return false;
        }
        // Two items may match the same component, so the source's own count does not bound this
        // one.
        if (selection.count == package::kMaxComponents) return false;
        selection.sourceIndex[selection.count++] = index;
        selection.total += item->size;
    }
    return true;
}

}  // namespace

int32_t ComponentCount(const ImageSlot* mcSlot) {
    const ImageSlot* slot = mcSlot;
    if (!slot || slot->size < package::kCountAt + 4) return 0;
    return static_cast<int32_t>(ReadLe32(slot->Bytes(), package::kCountAt));
}

uint32_t BuildPackage(const ImageSlot* mcSlot, const RoleTree& tree, std::span<uint8_t> out) {
    const ImageSlot* slot = mcSlot;
    if (!slot || tree.ItemCount() == 0) return 0;
    const std::span<const uint8_t> source = slot->Bytes();
    PackageLayout layout;
    if (!ReadPackageLayout(source, layout)) return 0;

    Selection selection;
    // A tree with nothing checked ends here, with a total of 0.
    if (!SelectComponents(tree, layout, selection) || selection.total == 0) return 0;
    const uint64_t size = selection.total + package::kFirstComponentOffset;
    if (size > std::numeric_limits<uint32_t>::max()) return 0;
    if (out.empty()) return static_cast<uint32_t>(size);
    if (out.size() < size) return 0;

    const PackageHeader sourceHeader = ReadPackageHeader(source);
    PackageHeader header{};
    header.headerWords = package::kHeaderWordsWritten;
    header.version = sourceHeader.version;
    header.componentCount = selection.count;
    uint32_t position = package::kFirstComponentOffset;
    for (uint32_t n = 0; n < selection.count; ++n) {
        const uint32_t index = selection.sourceIndex[n];
        header.offsets[n] = position;
        header.idWords[n] = layout.idWords[index];
        // Records are carried over only from a source header of the same word count; otherwise
        // they stay zero.
        if (sourceHeader.headerWords == package::kHeaderWordsWritten) header.records[n] = sourceHeader.records[index];
        std::memcpy(&out[position], &source[layout.offsets[index]], layout.sizes[index]);
        position += layout.sizes[index];
    }
    // The position has reached the end of the package; the header counts 32-bit words, so 4096
    // bytes give 1024.
    header.totalWords = position >> 2;

    // Zeroed first, so that what the header leaves unwritten before the first component is
    // defined. The check is stored last, over the finished header.
    std::memset(out.data(), 0, package::kFirstComponentOffset);
    WritePackageHeader(header, out);
    StoreHeaderCheck(out);
    return static_cast<uint32_t>(size);
}

void ApplyRoleSelection(ImageSlot* mcSlot, bool changeConfiguration, CheckList* moduleList, const RoleTree* tree) {
    ImageSlot* slot = mcSlot;
    if (!slot) return;
    uint32_t size = tree ? BuildPackage(slot, *tree) : 0;
    if (size != 0) {
        // Every byte is written by the build (header area zeroed, components
        // back to back up to the end), so the buffer needs no clearing first.
        std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size]);
        // The build reads from the slot's bytes, so the slot takes the new buffer only once it is
        // complete. On failure it keeps its old package.
        if (buffer && BuildPackage(slot, *tree, {buffer.get(), size}) == size) {
            SetOwnedData(*slot, std::move(buffer), size);
        } else {
            size = 0;
        }
    }

    if (!moduleList) return;
    for (int row = 0; row < moduleList->RowCount(); ++row) {
        const ImageSlot* rowSlot = moduleList->RowSlot(row);
        if (!rowSlot || rowSlot->resourceId != firmware::kMcResource) continue;
        // A failed or empty build always clears the tick. A successful one sets it only with
        // changeConfiguration, and otherwise leaves the operator's choice.
        if (changeConfiguration || size == 0) moduleList->SetChecked(row, size != 0);
        break;
    }
}
