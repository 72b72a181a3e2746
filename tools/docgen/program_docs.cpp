/*
 * Turns lists of options or start modes into roff sections and a bash completion function, all as
 * plain strings. Words from the tables pass through RoffText on their way into a page but go into
 * the bash script unchanged. Each completion is built between CompletionHead and CompletionTail,
 * which open and close the same shell function. FillTemplate then puts finished sections into a
 * page and knows nothing of how they were made.
 */
#include "program_docs.h"

namespace {

std::string Sentence(const std::string& text) { return RoffText(text) + ".\n"; }

// Leaves the function body open, with `current` and `previous` set for the code that follows;
// CompletionTail must close it.
std::string CompletionHead(const std::string& program, const char* table) {
    return "# bash completion for " + program + ", written from its " + table + " at build time\n_" + program +
           "() {\n    local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD-1]}\n";
}

std::string CompletionTail(const std::string& program) { return "}\ncomplete -F _" + program + " " + program + "\n"; }

}  // namespace

// Meant for plain text only: "--port" becomes "\-\-port", and a font escape passed through here
// would be printed instead of obeyed.
std::string RoffText(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    return out;
}

// The .RB and .IR macros join their arguments without spaces while changing fonts, so the brackets
// touch the words. "--port" with value "N" takes two lines and reads [--port N], the line break
// giving the space.
std::string ManSynopsis(const std::string& program, std::span<const DocOption> options) {
    std::string text = ".B " + RoffText(program) + "\n";
    for (const DocOption& option : options) {
        if (option.value.empty()) {
            text += ".RB [ " + RoffText(option.name) + " ]\n";
        } else {
            text += ".RB [ " + RoffText(option.name) + "\n.IR " + RoffText(option.value) + " ]\n";
        }
    }
    return text;
}

std::string ManOptions(std::span<const DocOption> options) {
    std::string text = ".SH OPTIONS\n";
    for (const DocOption& option : options) {
        text += ".TP\n";
        // The value is tested first, so a short name is shown only for a flag. The quoted space
        // before the value is needed because .BI would otherwise join name and value.
        if (!option.value.empty())
            text += ".BI " + RoffText(option.name) + " \" " + RoffText(option.value) + "\"\n";
        else if (!option.shortName.empty())
            text += ".BR " + RoffText(option.shortName) + " \", \" " + RoffText(option.name) + "\n";
        else
            text += ".B " + RoffText(option.name) + "\n";
        text += Sentence(option.text);
    }
    return text;
}

// Sorts the options into one word list for compgen and two "|"-joined lists that serve as bash
// case patterns, such as "--port|--name". Flags stay out of the patterns, so the word after a flag
// is completed with option names again.
std::string OptionCompletion(const std::string& program, std::span<const DocOption> options) {
    std::string words;
    std::string fileOptions;
    std::string valueOptions;
    for (const DocOption& option : options) {
        words += (words.empty() ? "" : " ") + option.name;
        if (!option.shortName.empty()) words += " " + option.shortName;
        if (option.value.empty()) continue;
        std::string& list = option.fileValue ? fileOptions : valueOptions;
        list += (list.empty() ? "" : "|") + option.name;
    }
    std::string text = CompletionHead(program, "option table");
    // After an option that takes a value: files for a file, nothing to offer
    // for any other value.
    if (!fileOptions.empty() || !valueOptions.empty()) {
        text += "    case \"$previous\" in\n";
        if (!fileOptions.empty())
            text += "        " + fileOptions + ") COMPREPLY=($(compgen -f -- \"$current\")); return ;;\n";
        if (!valueOptions.empty()) text += "        " + valueOptions + ") COMPREPLY=(); return ;;\n";
        text += "    esac\n";
    }
    text += "    COMPREPLY=($(compgen -W \"" + words + "\" -- \"$current\"))\n";
    return text + CompletionTail(program);
}

// One line per mode, with .br only between modes; without it roff would run them together into one
// paragraph.
std::string ManSynopsis(const std::string& program, std::span<const DocMode> modes) {
    std::string text;
    for (const DocMode& mode : modes) {
        if (!text.empty()) text += ".br\n";
        text += ".B " + RoffText(program + (mode.keyword.empty() ? "" : " " + mode.keyword)) + "\n";
        if (!mode.argument.empty()) text += ".RI [ " + RoffText(mode.argument) + " ]\n";
    }
    return text;
}

std::string ManModes(const std::string& program, std::span<const DocMode> modes) {
    std::string text = ".SH MODES\n";
    for (const DocMode& mode : modes) {
        // .TP takes the next line as its tag, so name and argument stay on one line and change
        // fonts by inline escapes. These are added after RoffText, which would turn "\fB" into
        // "\efB".
        text += ".TP\n\\fB" + RoffText(program + (mode.keyword.empty() ? "" : " " + mode.keyword)) + "\\fR";
        if (!mode.argument.empty()) text += " [\\fI" + RoffText(mode.argument) + "\\fR]";
        text += "\n" + Sentence(mode.text);
    }
    return text;
}

// Completes the first word from the keywords and the second by the keyword before it; later words
// get no suggestions.
std::string ModeCompletion(const std::string& program, std::span<const DocMode> modes) {
    std::string keywords;
    bool firstIsFile = false;
    std::string cases;
    for (const DocMode& mode : modes) {
        // A mode without a keyword has nothing to match in the case list. It only decides whether
        // file names are offered beside the keywords for the first word.
        if (mode.keyword.empty()) {
            firstIsFile = mode.fileArgument;
            continue;
        }
        keywords += (keywords.empty() ? "" : " ") + mode.keyword;
        cases += "            " + mode.keyword + ") COMPREPLY=(" +
                 (mode.fileArgument ? "$(compgen -f -- \"$current\")" : "") + ") ;;\n";
    }
    std::string text = CompletionHead(program, "table of start modes");
    text += "    if [ \"$COMP_CWORD\" -eq 1 ]; then\n        COMPREPLY=($(compgen -W \"" + keywords +
            "\" -- \"$current\")" + (firstIsFile ? " $(compgen -f -- \"$current\")" : "") +
            ")\n    elif [ \"$COMP_CWORD\" -eq 2 ]; then\n        case \"$previous\" in\n" + cases +
            "        esac\n    fi\n";
    return text + CompletionTail(program);
}

// Copies the page line by line and swaps placeholder lines for their sections. On failure `filled`
// holds the part before the unknown placeholder, so callers must check the result first.
bool FillTemplate(const std::string& page, std::span<const DocSection> sections, std::string& filled,
                  std::string& error) {
    filled.clear();
    size_t start = 0;
    while (start < page.size()) {
        size_t end = page.find('\n', start);
        // `end` lies past the newline, which keeps it in the copied line; a last line without one
        // runs to the end of the page.
        end = end == std::string::npos ? page.size() : end + 1;
        const std::string line = page.substr(start, end - start);
        start = end;
        std::string bare = line;
        if (!bare.empty() && bare.back() == '\n') bare.pop_back();
        // The whole line must be the placeholder: "see @OPTIONS@" or a line ending in a carriage
        // return is copied as text, and so is "@@", which names nothing.
        if (bare.size() < 3 || bare.front() != '@' || bare.back() != '@') {
            filled += line;
            continue;
        }
        const DocSection* found = nullptr;
        for (const DocSection& section : sections)
            if (section.placeholder == bare) found = &section;
        if (!found) {
            error = "no section for " + bare;
            return false;
        }
        // The placeholder's own newline is dropped with its line, so a section has to bring its
        // final newline.
        filled += found->text;
    }
    return true;
}
