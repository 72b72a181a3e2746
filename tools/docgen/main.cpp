// kpxdocgen: writes the manual page and the bash completion of kpxlog or
// kpxconfig at build time, from the option table the program parses.
//   kpxdocgen PROGRAM TEMPLATE PAGE COMPLETION

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "program_docs.h"
#include "receiver_options.h"

namespace {

// Braces fill DocOption by position, so the order here must follow its fields. The closing false
// is fileValue: no option of kpxlog gets file name completion.
std::vector<DocOption> KpxlogOptions() {
    std::vector<DocOption> options;
    for (const ReceiverOptionEntry& entry : kReceiverOptions)
        options.push_back({entry.name, entry.shortName, entry.value, entry.text, false});
    return options;
}

std::vector<DocMode> KpxconfigModes() {
    std::vector<DocMode> modes;
    for (const StartModeEntry& entry : kStartModes)
        modes.push_back(
            {std::string(entry.keyword), std::string(entry.argument), std::string(entry.text), entry.fileArgument});
    return modes;
}

// The stream is tested after close, because buffered text may reach the disk only then and a full
// disk would otherwise go unnoticed.
bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    return static_cast<bool>(out);
}

}  // namespace

// Turns one program's table into manual sections and a completion script, fills the page template
// and writes both files. Exit status 2 means wrong arguments, 1 a file or template that failed.
// Output starts only after the template is filled, so a bad template leaves earlier files
// untouched.
int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: kpxdocgen kpxlog|kpxconfig TEMPLATE PAGE COMPLETION\n", stderr);
        return 2;
    }
    const std::string program = argv[1];
    // Declared outside the branches because the option and mode lists end with their branch; the
    // generated strings outlive them.
    std::vector<DocSection> sections;
    std::string completion;
    if (program == "kpxlog") {
        const std::vector<DocOption> options = KpxlogOptions();
        sections = {{"@SYNOPSIS@", ManSynopsis(program, options)}, {"@OPTIONS@", ManOptions(options)}};
        completion = OptionCompletion(program, options);
    } else if (program == "kpxconfig") {
        const std::vector<DocMode> modes = KpxconfigModes();
        // The placeholders differ per program: a kpxconfig template with an @OPTIONS@ line fails
        // in FillTemplate.
        sections = {{"@SYNOPSIS@", ManSynopsis(program, modes)}, {"@MODES@", ManModes(program, modes)}};
        completion = ModeCompletion(program, modes);
    } else {
        std::fprintf(stderr, "kpxdocgen: no option table for %s\n", program.c_str());
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "kpxdocgen: cannot read %s\n", argv[2]);
        return 1;
    }
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string filled;
    std::string error;
    if (!FillTemplate(page, sections, filled, error)) {
        std::fprintf(stderr, "kpxdocgen: %s: %s\n", argv[2], error.c_str());
        return 1;
    }
    // The page goes first; if it fails, the completion is not attempted.
    if (!WriteFile(argv[3], filled) || !WriteFile(argv[4], completion)) {
        std::fprintf(stderr, "kpxdocgen: cannot write %s or %s\n", argv[3], argv[4]);
        return 1;
    }
    return 0;
}
