#include "cli/bench/support_bundle.h"

#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "base/clock.h"
#include "base/file_access.h"
#include "base/format.h"
#include "base/journal_file.h"
#include "base/leftover_files.h"
#include "base/temporary_folder.h"
#include "cli/terminal/cli_output.h"
#include "cli/terminal/exit_status.h"
#include "engine/history_journal.h"
#include "cli/bench/own_program_run.h"
#include "cli/bench/tar_gz_writer.h"
#include "log/log_settings.h"

#ifndef KPX_VERSION
#define KPX_VERSION "unknown"
#endif

using namespace kpx;

namespace {

constexpr char kRecordVariable[] = "KPX_USB_RECORD";

std::string Member(const std::string& name) { return std::string(bundle::kFolder) + "/" + name; }

// A command's output as a file: the command, stdout, stderr, exit status.
std::string Transcript(const std::vector<std::string>& args, const OwnProgramRun& run) {
    std::string text = "$ kpxupdate";
    for (const std::string& arg : args) text += " " + arg;
    text += "\n";
    if (!run.started) return text + "[could not be started]\n";
    text += run.out;
    if (!run.out.empty() && run.out.back() != '\n') text += "\n";
    if (!run.err.empty()) {
        text += "[stderr]\n" + run.err;
        if (run.err.back() != '\n') text += "\n";
    }
    return text + Format("[exit status %d]\n", run.exitStatus);
}

// A regular file of at most maxBytes, read whole; false otherwise.
bool ReadSmallFile(const std::string& path, size_t maxBytes, std::string& content) {
    const std::filesystem::path filePath = FileSystemPath(path);
    std::error_code error;
    if (!std::filesystem::is_regular_file(filePath, error)) return false;
    const uintmax_t size = std::filesystem::file_size(filePath, error);
    if (error || size > maxBytes) return false;
    std::ifstream file(filePath, std::ios::binary);
    if (!file) return false;
    content.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

// The serials of the instruments `list` calls ready.
std::vector<std::string> ReadySerials(const std::string& jsonLines) {
    std::vector<std::string> serials;
    size_t start = 0;
    while (start < jsonLines.size()) {
        size_t end = jsonLines.find('\n', start);
        if (end == std::string::npos) end = jsonLines.size();
        const nlohmann::ordered_json line =
            nlohmann::ordered_json::parse(jsonLines.substr(start, end - start), nullptr, false);
        start = end + 1;
        if (!line.is_object() || line.value("type", "") != "device" || line.value("state", "") != "ready") continue;
        const std::string serial = line.value("serial", "");
        if (!serial.empty()) serials.push_back(serial);
    }
    return serials;
}

class TemporaryFolder {
public:
    // The process id in the name tells a later run whose folder it is. The
    // name is listed before the folder is made: a signal between the two
    // would leave it behind.
    TemporaryFolder() {
        std::error_code error;
        const std::filesystem::path base = std::filesystem::temp_directory_path(error);
        if (error) return;
        for (int attempt = 0; attempt < kFolderAttempts && path_.empty(); ++attempt) {
            const std::string candidate =
                Utf8Path(base / BundleLeftoverName(CurrentProcessId(), attempt));
            listed_.Relist(candidate);
            // Made here, never found: one that exists is another run's.
            if (std::filesystem::create_directory(FileSystemPath(candidate), error) && !error) {
                std::filesystem::permissions(FileSystemPath(candidate), std::filesystem::perms::owner_all, error);
                path_ = candidate;
            }
        }
        if (path_.empty()) listed_.Unlist();
    }
    ~TemporaryFolder() {
        if (!path_.empty()) RemoveTree(path_);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    static constexpr int kFolderAttempts = 1000;
    std::string path_;
    ScopedLeftover listed_;
};

// Runs one command into a member of the bundle.
void AddCommand(std::vector<ArchiveFile>& files, const std::string& name, const std::vector<std::string>& args,
                const std::vector<std::string>& environment) {
    files.push_back({Member(name), Transcript(args, RunOwnProgram(args, environment))});
}

}  // namespace

std::string BundleNamePart(const std::string& serial) {
    std::string part;
    for (const unsigned char c : serial) {
        const bool plain =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        part += plain ? std::string(1, static_cast<char>(c)) : Format("%%%02X", c);
    }
    return part;
}

std::string LastLines(const std::string& text, size_t count) {
    if (count == 0) return {};
    size_t at = text.size();
    if (at > 0 && text[at - 1] == '\n') --at;
    for (size_t lines = 0; at > 0; --at) {
        if (text[at - 1] == '\n' && ++lines == count) break;
    }
    return text.substr(at);
}

int RunSupportBundle(const CliOptions& options) {
    RemoveLeftoversOnSignals();
    std::error_code ignored;
    SweepStaleLeftovers(Utf8Path(std::filesystem::temp_directory_path(ignored)));
    SweepStaleLeftovers(Utf8Path(FileSystemPath(options.bundle).parent_path()));
    TemporaryFolder temporary;
    if (temporary.Path().empty()) {
        PrintError("cannot make a temporary folder for the bundle");
        return kExitFailure;
    }
    // Only the plans record, each into a file of its own.
    const std::vector<std::string> noRecording{kRecordVariable};

    std::vector<ArchiveFile> files;
    files.push_back({Member("version.txt"), "kpxupdate " KPX_VERSION "\n"});
    AddCommand(files, "doctor.txt", {"doctor"}, noRecording);
    AddCommand(files, "list.txt", {"list"}, noRecording);

    const OwnProgramRun listed = RunOwnProgram({"list", "--json"}, noRecording);
    int plans = 0;
    for (const std::string& serial : ReadySerials(listed.out)) {
        const std::string part = BundleNamePart(serial).substr(0, 40);
        const std::string recording = Format("%s/plan-%d.kpxusb", temporary.Path().c_str(), ++plans);
        // Taken into memory and removed at once, so the folder holds one
        // listed file at most, however many instruments there are.
        const ScopedLeftover listed(recording);
        // One argument, so no serial can be read as an option of its own.
        AddCommand(files, "plan-" + part + ".txt", {"plan", "--device=" + serial},
                   {std::string(kRecordVariable) + "=" + recording});
        std::string content;
        if (ReadSmallFile(recording, SIZE_MAX, content)) files.push_back({Member("plan-" + part + ".kpxusb"), content});
        std::filesystem::remove(FileSystemPath(recording), ignored);
    }

    // Through the journal's own guarded open: a link or a FIFO planted in
    // the bench's folder puts nothing of another file into the bundle.
    for (const HistoryJournalFile& journal : HistoryJournalFiles()) {
        JournalFileText history;
        std::string reason;
        bool missing = false;
        if (!ReadJournalFile(journal.path, kHistoryTailBytes, history, reason, missing)) {
            if (!missing) PrintWarning("the update history " + journal.path + " " + reason + "; not in the bundle");
            continue;
        }
        const std::string name = Utf8Path(FileSystemPath(journal.path).filename());
        files.push_back({Member(name), LastLines(history.text, bundle::kHistoryEntries)});
    }
    std::string logConfig;
    if (ReadSmallFile(LogSettingsPath(), bundle::kLogConfigMaxBytes, logConfig))
        files.push_back({Member("log-config.toml"), logConfig});

    std::string error;
    if (!WriteTarGz(options.bundle, files, ProcessClock().WallSeconds(), error)) {
        PrintError(error);
        return kExitFailure;
    }
    if (options.json) {
        JsonLine names = JsonLine::array();
        for (const ArchiveFile& file : files) names.push_back(file.name);
        EmitJsonLine({{"type", "bundle"}, {"path", options.bundle}, {"files", names}});
    } else {
        std::printf("Support bundle written to %s:\n", options.bundle.c_str());
        for (const ArchiveFile& file : files) std::printf("  %s (%zu bytes)\n", file.name.c_str(), file.content.size());
    }
    return kExitSuccess;
}
