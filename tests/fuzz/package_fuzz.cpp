// Arbitrary bytes as the main package: loading with its header check, the
// role tree, component version texts and the package builder must give a
// clear outcome and never read outside the image. The first byte picks the
// model; the rest is the package.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/little_endian.h"
#include "base/plain_text_pane.h"
#include "base/prompter.h"
#include "firmware/component_version_text.h"
#include "firmware/fill_role_tree.h"
#include "firmware/image_table.h"
#include "firmware/load_images.h"
#include "firmware/package_builder.h"
#include "firmware/package_format.h"
#include "firmware/package_layout.h"
#include "firmware/plain_check_list.h"
#include "firmware/plain_role_tree.h"
#include "firmware/program_resources.h"
#include "session/session_images.h"
#include "session/wizard_session.h"

using namespace kpx;

namespace {

class SilentPrompter final : public Prompter {
public:
    PromptAnswer Ask(const Prompt&) override { return PromptAnswer::Ok; }
};

constexpr const char* kModels[] = {"KPX-630", "KPX-612", "KPX-655", "KPX-738", "KPX-6301"};

const uint8_t kSmallImage[] = {'C', 'Y', 0x1C, 0xB0, 0, 0, 0, 0};

// A built package must be one this program would accept again.
void CheckBuilt(const ImageSlot& slot) {
    if (!slot.ownsData) return;
    const std::span<const uint8_t> bytes = slot.Bytes();
    PackageLayout layout;
    if (!ReadPackageLayout(bytes, layout)) __builtin_trap();
    if (ReadLe32(bytes, package::kHeaderCheckAt) != HeaderCheck(bytes.first(package::kHeaderCheckAt))) __builtin_trap();
    if (ReadLe32(bytes, package::kTotalWordsAt) != bytes.size() / 4) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static SilentPrompter prompter;
    ScopedPrompter scopedPrompter(prompter);
    ResetSession();
    ResetImageTable();
    Session().modelName = kModels[data[0] % std::size(kModels)];

    // A copy of exactly the package bytes, so the sanitizer sees any read
    // past the end of the image.
    const std::vector<uint8_t> package(data + 1, data + size);
    const ProgramResource table[] = {
        {firmware::kUxResource, kSmallImage, sizeof kSmallImage},
        {firmware::kUfResource, kSmallImage, sizeof kSmallImage},
        {firmware::kBfResource, kSmallImage, sizeof kSmallImage},
        {firmware::kPdResource, kSmallImage, sizeof kSmallImage},
        {firmware::kPxResource, kSmallImage, sizeof kSmallImage},
        {firmware::kMcResource, package.data(), static_cast<uint32_t>(package.size())},
    };
    ScopedProgramResources resources(table);

    PlainTextPane pane;
    const bool loaded = LoadImages(pane, "");
    if (!Session().mcSlot) return 0;  // an empty package: no MC row reached
    ImageSlot& mc = *Session().mcSlot;

    for (int i = 0; i <= static_cast<int>(package::kMaxComponents); ++i) {
        ComponentVersionText(mc.Bytes(), i, true);
        ComponentVersionText(mc.Bytes(), i, false);
    }

    PlainRoleTree tree;
    FillRoleTree(tree);
    if (!loaded && tree.ItemCount() > 0 && Session().modelName != "KPX-738") __builtin_trap();
    for (int i = 0; i < tree.ItemCount(); ++i) tree.SetChecked(i, (data[0] >> (i % 8)) & 1);
    PlainCheckList modules;
    modules.AppendRow({"MC"}, true, &mc);
    ApplyRoleSelection(&modules, &tree);
    CheckBuilt(mc);
    // Once more from the rebuilt package, then with the now stale tree.
    FillRoleTree(tree);
    ApplyRoleSelection(&modules, &tree);
    CheckBuilt(mc);
    ApplyRoleSelection(&modules, &tree);
    CheckBuilt(mc);
    FreeRoleItems();
    ResetSession();
    ResetImageTable();
    return 0;
}
