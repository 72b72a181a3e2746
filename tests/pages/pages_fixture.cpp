/*
 * Sets up what the page tests share. The constructor builds small images in memory, puts a table
 * made from them in place as the program's resources, and installs the temporary folder, clock and
 * bus; the destructor deletes the folder. A test then attaches simulated instruments, places
 * header files, loads the images and reads back the texts of the message boxes.
 */
#include "pages_fixture.h"

#include "base/plain_text_pane.h"
#include "base/temporary_folder.h"
#include "firmware/image_table.h"
#include "session/session_images.h"
#include "session/wizard_session.h"

using namespace kpx;

// Members initialise in the header's declaration order, which puts both images before the table
// built from them, and the clock and bus before the scoped objects that take them.
PagesTest::PagesTest()
    : programDirectory(MakeTemporaryFolder("kpx-pages-")),
      mc(MakePackage({{4, 0x100}, {11, 0x100}, {5, 0x100}, {8, 0x100}, {7, 0x100}, {9, 0x100}}, 0x000207)),
      bf(MakeBitstream(0xFF113543)),
      table_(StandInResources(bf, mc)),
      resources_(table_),
      useDirectory_(programDirectory),
      useClock_(clock),
      useBus_(bus) {}

PagesTest::~PagesTest() {
    std::error_code ignored;
    // The error code overload keeps a failed delete from throwing out of the destructor.
    if (!programDirectory.empty()) std::filesystem::remove_all(programDirectory, ignored);
}

SimInstrument& PagesTest::Attach(const std::string& model, const std::string& serial, std::vector<uint32_t> roles) {
    SimInstrumentConfig config = DefaultInstrumentConfig(model, serial);
    config.timing = SimTiming::ZeroLatency();
    config.installed.roles = std::move(roles);
    return bus.AddInstrument(config);
}

void PagesTest::PlaceHeaderFile(const char* fileName) {
    // A role of the file's model group: a package of another group's roles
    // is refused before any write.
    const bool hdmi = std::string(fileName) == WizardSession::hdmiHeaderFileName;
    const Bytes header = MakePackage({{hdmi ? 5 : 4, 0x40}}, 0x000900);
    std::FILE* file = std::fopen((programDirectory + "/" + fileName).c_str(), "wb");
    // A fatal assertion returns from this helper only, so the calling test still runs on.
    ASSERT_NE(file, nullptr);
    std::fwrite(header.data(), 1, header.size(), file);
    std::fclose(file);
}

bool PagesTest::LoadStandInImages(const std::string& packagePath) {
    PlainTextPane pane;
    return LoadImages(pane, packagePath);
}

std::vector<std::string> PagesTest::AskedTexts() const {
    std::vector<std::string> texts;
    for (const Prompt& prompt : prompter.asked) texts.push_back(prompt.text);
    return texts;
}
