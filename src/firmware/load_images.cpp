#include "firmware/load_images.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "base/file_access.h"
#include "base/file_open_flags.h"
#include "base/little_endian.h"
#include "base/model_names.h"
#include "base/prompter.h"
#include "firmware/bitstream_version.h"
#include "firmware/image_table.h"
#include "firmware/package_check.h"
#include "firmware/package_format.h"
#include "firmware/package_layout.h"
#include "firmware/program_resources.h"

using namespace kpx;

namespace {

// The version word sits at byte 4; anything shorter carries none.
constexpr off_t kMinimumPackageFileSize = 8;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Opens without blocking (a FIFO with no writer would hold the open forever)
// and hands out the descriptor only for a regular file of a size a slot can
// hold; -1 otherwise, with the reason in `check`.
int OpenPackageFile(const std::string& path, PackageFileCheck& check, off_t& length) {
    FileDescriptor file(OpenFileDescriptor(path, O_RDONLY | kOpenNoWait | kOpenPrivate));
    struct stat status {};
    if (file.Get() < 0 || ::fstat(file.Get(), &status) != 0) {
        const int error = errno;
        // Windows refuses to open a folder as a file: it is still a folder.
        std::error_code ignored;
        if (std::filesystem::is_directory(FileSystemPath(path), ignored))
            check = {PackageFileVerdict::Directory, 0};
        else
            check = {PackageFileVerdict::CannotOpen, error};
        return -1;
    }
    if (S_ISDIR(status.st_mode)) {
        check = {PackageFileVerdict::Directory, 0};
    } else if (!S_ISREG(status.st_mode)) {
        check = {PackageFileVerdict::NotRegularFile, 0};
    } else if (status.st_size < kMinimumPackageFileSize) {
        check = {PackageFileVerdict::TooShort, 0};
    } else if (static_cast<uint64_t>(status.st_size) > std::numeric_limits<uint32_t>::max()) {
        check = {PackageFileVerdict::TooLarge, 0};
    } else {
        check = {};
        length = status.st_size;
        return file.Release();
    }
    return -1;
}

bool Fail(const std::string& text) {
    AskOperator({"FATAL", text, PromptIcon::Error, PromptButtons::Ok, PromptId::ImagesFatal});
    return false;
}

void TakeBitstreamVersions(ImageSlot& slot) {
    const uint32_t bits = ExtractBitstreamVersion(slot.Bytes());
    slot.version = FirstVersionOf(bits);
    slot.secondVersion = SecondVersionOf(bits);
}

}  // namespace

PackageFileCheck CheckPackageFile(const std::string& path) {
    PackageFileCheck check;
    off_t length = 0;
    const FileDescriptor file(OpenPackageFile(path, check, length));
    return check;
}

bool CheckPackageFileIntegrity(const std::string& path, std::string& reason) {
    PackageFileCheck check;
    off_t length = 0;
    const FileDescriptor file(OpenPackageFile(path, check, length));
    reason = "it cannot be read";
    if (check.verdict != PackageFileVerdict::Loadable) return false;
    const uint64_t size = static_cast<uint64_t>(length);
    // Bytes at `at`, as many as the file holds up to `count`.
    const auto readAt = [&](uint64_t at, size_t count, std::vector<uint8_t>& bytes) {
        bytes.assign(static_cast<size_t>(std::min<uint64_t>(count, size - std::min(at, size))), 0);
        if (::lseek(file.Get(), static_cast<off_t>(at), SEEK_SET) < 0) return false;
        size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(file.Get(), bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            got += static_cast<size_t>(n);
        }
        return true;
    };
    std::vector<uint8_t> header;
    if (!readAt(0, package::kHeaderSize, header)) return false;
    if (!CheckPackageHeader(header, size, reason)) return false;
    std::vector<uint8_t> start;
    for (uint32_t i = 0; i < ReadLe32(header, package::kCountAt); ++i) {
        if (!readAt(ReadLe32(header, package::kOffsetsAt + 4 * i), package::kComponentFillerChecked, start)) {
            reason = "it cannot be read";
            return false;
        }
        if (!CheckComponentStart(start, i, reason)) return false;
    }
    return true;
}

bool LoadImageFile(const std::string& path, ImageSlot& slot) {
    if (path.empty()) return false;
    PackageFileCheck check;
    off_t length = 0;
    const FileDescriptor file(OpenPackageFile(path, check, length));
    if (check.verdict != PackageFileVerdict::Loadable) return false;
    const size_t wanted = static_cast<size_t>(length);
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[wanted]);
    if (!buffer) return false;
    size_t bytesRead = 0;
    while (bytesRead < wanted) {
        const ssize_t got = ::read(file.Get(), buffer.get() + bytesRead, wanted - bytesRead);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;  // the file shrank since it was measured
        bytesRead += static_cast<size_t>(got);
    }
    if (bytesRead < static_cast<size_t>(kMinimumPackageFileSize)) return false;
    SetOwnedData(slot, std::move(buffer), static_cast<uint32_t>(bytesRead));
    slot.secondVersion = 0;
    slot.version = ReadLe32(slot.Bytes(), package::kVersionAt);
    return true;
}

bool LoadImages(TextPane& pane, const std::string& packagePath, const std::string& modelText, ImageRows rows,
                ImageSlot*& mcSlot) {
    pane.Clear();
    AppendLog(pane, "Included components:\r\n");
    const bool series78 = IsSeries78Model(modelText);

    for (ImageSlot& slot : rows) {
        const bool isPackage = slot.resourceId == firmware::kMcResource;
        if (isPackage && LoadImageFile(packagePath, slot)) {
            AppendLog(pane, "\r\n--- loaded from " + packagePath + " :");
        } else {
            const ProgramResource* resource = FindProgramResource(slot.resourceId);
            if (!resource) {
                // A store that is missing or damaged names itself, so the
                // operator learns which file to restore.
                const std::string fault = ProgramResourcesFault();
                return Fail(fault.empty() ? "Failed 1 " : "Failed 2 \r\n" + fault);
            }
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
            // What will be written is checked: a package file for any model,
            // the built-in package where it is the one written (series 7
            // and 8 take header files instead). A damaged package file does
            // not fall back to the built-in package: that would write
            // another package than the one named.
            std::string reason;
            if ((slot.ownsData || !series78) && !CheckMainPackage(slot.Bytes(), reason)) {
                const bool file = slot.ownsData;
                // Nothing may go on to offer roles from, or build from, a
                // package refused here.
                SetBorrowedData(slot, {});
                if (!file) return Fail("Failed 2 \r\nthe built-in main package is damaged: " + reason);
                AppendLog(pane, "\r\nThe package file " + packagePath + " is damaged: " + reason);
                return false;
            }
        }
        if (slot.resourceId == firmware::kBfResource) TakeBitstreamVersions(slot);
        AppendLog(pane, "\r\n" + SlotText(slot));
    }
    return true;
}
