// The manual pages and bash completions of kpxlog and kpxconfig, written at
// build time from the tables the programs parse by.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "program_docs.h"
#include "receiver_options.h"

namespace {

// Turns the parser's own option table into documentation rows, so the tests below follow any
// option added there. The last field says that the value is a file name, and is false for all of
// these.
std::vector<DocOption> KpxlogDocOptions() {
    std::vector<DocOption> options;
    for (const ReceiverOptionEntry& entry : kReceiverOptions)
        options.push_back({entry.name, entry.shortName, entry.value, entry.text, false});
    return options;
}

// A value each option that takes one accepts.
std::string SampleValue(ReceiverOption option) {
    // Flags end up at the empty string; the caller asks only for options whose table entry names a
    // value.
    switch (option) {
        case ReceiverOption::Port: return "5000";
        case ReceiverOption::Bind: return "127.0.0.1";
        case ReceiverOption::Count: return "3";
        case ReceiverOption::Json:
        case ReceiverOption::Help: break;
    }
    return "";
}

}  // namespace

TEST(ProgramDocs, KpxlogsPageAndCompletionCarryEveryOptionItsParserTakes) {
    const std::vector<DocOption> options = KpxlogDocOptions();
    const std::string page = ManSynopsis("kpxlog", options) + ManOptions(options);
    const std::string completion = OptionCompletion("kpxlog", options);
    for (const ReceiverOptionEntry& entry : kReceiverOptions) {
        SCOPED_TRACE(entry.name);
        // The page escapes hyphens, so --port stands there as \-\-port and the plain name would
        // not be found.
        EXPECT_NE(page.find(RoffText(entry.name)), std::string::npos);
        EXPECT_NE(completion.find(entry.name), std::string::npos);
        // An option need not have a short name. The leading space keeps -h from being found inside
        // --help, where the second hyphen and the h already spell it.
        if (*entry.shortName) {
            EXPECT_NE(completion.find(std::string(" ") + entry.shortName), std::string::npos);
        }
        if (entry.option != ReceiverOption::Help) {
            EXPECT_NE(std::string(kReceiverUsage).find(entry.name), std::string::npos) << "in the usage too";
        }
        // The parser must take the very names that were documented. Each option gets a fresh
        // result, so no earlier one can affect it.
        std::vector<std::string> arguments{entry.name};
        if (*entry.value) arguments.push_back(SampleValue(entry.option));
        ReceiverOptions parsed;
        std::string error;
        EXPECT_TRUE(ParseReceiverOptions(arguments, parsed, error)) << error;
    }
    ReceiverOptions parsed;
    std::string error;
    EXPECT_TRUE(ParseReceiverOptions({"-h"}, parsed, error));
    EXPECT_TRUE(parsed.help);
}

TEST(ProgramDocs, OptionsAsRoffAndAsACompletionThatOffersNothingAfterAValueOption) {
    const std::vector<DocOption> options = {{"--port", "", "N", "The UDP port", false},
                                            {"--config", "", "FILE", "A file", true},
                                            {"--json", "", "", "JSON lines", false},
                                            {"--help", "-h", "", "Show the options", false}};
    // The synopsis gives the long name only, so -h is missing here though the options section
    // below lists it.
    EXPECT_EQ(ManSynopsis("tool", options),
              ".B tool\n.RB [ \\-\\-port\n.IR N ]\n.RB [ \\-\\-config\n.IR FILE ]\n.RB [ \\-\\-json ]\n"
              ".RB [ \\-\\-help ]\n");
    // The texts in the table have no full stop; the section adds one to each.
    EXPECT_EQ(ManOptions(options),
              ".SH OPTIONS\n.TP\n.BI \\-\\-port \" N\"\nThe UDP port.\n.TP\n.BI \\-\\-config \" FILE\"\nA file.\n"
              ".TP\n.B \\-\\-json\nJSON lines.\n.TP\n.BR \\-h \", \" \\-\\-help\nShow the options.\n");
    // The completion looks at the previous word: after --config it offers files, after --port
    // nothing, and otherwise the list of options with -h at the end.
    const std::string completion = OptionCompletion("tool", options);
    EXPECT_NE(completion.find("        --config) COMPREPLY=($(compgen -f -- \"$current\")); return ;;\n"),
              std::string::npos)
        << completion;
    EXPECT_NE(completion.find("        --port) COMPREPLY=(); return ;;\n"), std::string::npos) << completion;
    EXPECT_NE(completion.find("compgen -W \"--port --config --json --help -h\""), std::string::npos) << completion;
    EXPECT_NE(completion.find("complete -F _tool tool\n"), std::string::npos) << completion;
    // Only flags: no case over the previous word at all.
    EXPECT_EQ(OptionCompletion("tool", std::vector<DocOption>{{"--json", "", "", "JSON lines", false}}).find("case"),
              std::string::npos);
}

TEST(ProgramDocs, KpxconfigsModesFromTheKeywordsItsParserLooksFor) {
    // Order matters to the end of this test: entry 0 is the mode without a keyword, 1 is config
    // and 2 is export.
    std::vector<DocMode> modes;
    for (const StartModeEntry& entry : kStartModes)
        modes.push_back(
            {std::string(entry.keyword), std::string(entry.argument), std::string(entry.text), entry.fileArgument});
    EXPECT_EQ(ManSynopsis("kpxconfig", modes),
              ".B kpxconfig\n.RI [ PACKAGE ]\n.br\n.B kpxconfig config\n.RI [ PACKAGE ]\n.br\n"
              ".B kpxconfig export\n.RI [ MODEL ]\n");
    const std::string section = ManModes("kpxconfig", modes);
    // rfind from position 0 can match only at the start, so the section must begin with this text.
    EXPECT_EQ(section.rfind(".SH MODES\n.TP\n\\fBkpxconfig\\fR [\\fIPACKAGE\\fR]\nRestricted mode", 0), 0u) << section;
    EXPECT_NE(section.find("\\fBkpxconfig export\\fR [\\fIMODEL\\fR]\nExport mode"), std::string::npos) << section;
    EXPECT_NE(section.find("KPX\\-630"), std::string::npos) << "hyphens escaped";

    const std::string completion = ModeCompletion("kpxconfig", modes);
    // The first word may be a keyword or, in the mode without one, a package file, so both are
    // offered.
    EXPECT_NE(completion.find("compgen -W \"config export\" -- \"$current\") $(compgen -f -- \"$current\")"),
              std::string::npos)
        << completion;
    // After config comes a package file; after export comes a model, for which there is nothing to
    // offer.
    EXPECT_NE(completion.find("config) COMPREPLY=($(compgen -f -- \"$current\")) ;;"), std::string::npos);
    EXPECT_NE(completion.find("export) COMPREPLY=() ;;"), std::string::npos);

    // The parser goes by the same keywords.
    EXPECT_FALSE(ParseCommandLine(std::string(kStartModes[1].keyword) + " p.rbf").restrictedMode);
    EXPECT_TRUE(ParseCommandLine(std::string(kStartModes[2].keyword) + " KPX-612").exportMode);
}

TEST(ProgramDocs, TemplateLinesThatAreAPlaceholderGiveWayToTheirSection) {
    const std::vector<DocSection> sections = {{"@SYNOPSIS@", ".B tool\n"}, {"@OPTIONS@", ".SH OPTIONS\n"}};
    std::string filled;
    std::string error;
    // The last line has no newline and is still replaced. In the mail line the at signs enclose
    // only part of the line, so it is copied unchanged.
    ASSERT_TRUE(FillTemplate(".TH T 1\n@SYNOPSIS@\nmail me@here@\n@OPTIONS@", sections, filled, error)) << error;
    EXPECT_EQ(filled, ".TH T 1\n.B tool\nmail me@here@\n.SH OPTIONS\n");
    // A placeholder the program has no section for would ship as it is.
    EXPECT_FALSE(FillTemplate(".TH T 1\n@MODES@\n", sections, filled, error));
    EXPECT_EQ(error, "no section for @MODES@");
}
