/*
 * Builds a whole tar archive in memory, then compresses it into a temporary file and renames that
 * over the target. MakeTar runs first, so a rejected member name fails before anything touches the
 * disk. From then on a failure removes the temporary file and leaves the target as it was.
 */
#include "cli/tar_gz_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/format.h"

namespace {

constexpr size_t kBlock = 512;
constexpr size_t kNameAt = 0;
constexpr size_t kNameSize = 100;
constexpr size_t kModeAt = 100;
constexpr size_t kUidAt = 108;
constexpr size_t kGidAt = 116;
constexpr size_t kSizeAt = 124;
constexpr size_t kMtimeAt = 136;
constexpr size_t kChecksumAt = 148;
constexpr size_t kChecksumSize = 8;
constexpr size_t kTypeAt = 156;
constexpr size_t kMagicAt = 257;
constexpr size_t kVersionAt = 263;
constexpr char kRegularFile = '0';

// An octal field of `size` bytes: digits padded with zeros, then a NUL.
void PutOctal(char* header, size_t at, size_t size, uint64_t value) {
    const std::string digits = Format("%0*llo", static_cast<int>(size - 1), static_cast<unsigned long long>(value));
    std::memcpy(header + at, digits.data(), size - 1);
}

}  // namespace

bool MakeTar(const std::vector<ArchiveFile>& files, int64_t mtimeSeconds, std::string& tar, std::string& error) {
    tar.clear();
    for (const ArchiveFile& file : files) {
        // A name of exactly 100 bytes fills its field with no NUL after it, which ustar allows.
        if (file.name.empty() || file.name.size() > kNameSize) {
            error = "archive member name too long: " + file.name;
            return false;
        }
        char header[kBlock] = {};
        std::memcpy(header + kNameAt, file.name.data(), file.name.size());
        PutOctal(header, kModeAt, 8, 0644);
        PutOctal(header, kUidAt, 8, 0);
        PutOctal(header, kGidAt, 8, 0);
        PutOctal(header, kSizeAt, 12, file.content.size());
        // A negative time would turn into a huge unsigned value with more octal digits than the
        // field holds, so it is stored as 0.
        PutOctal(header, kMtimeAt, 12, static_cast<uint64_t>(std::max<int64_t>(mtimeSeconds, 0)));
        header[kTypeAt] = kRegularFile;
        std::memcpy(header + kMagicAt, "ustar", 6);
        std::memcpy(header + kVersionAt, "00", 2);
        // The checksum is summed with its own field read as blanks.
        std::memset(header + kChecksumAt, ' ', kChecksumSize);
        unsigned sum = 0;
        for (const char c : header) sum += static_cast<unsigned char>(c);
        const std::string checksum = Format("%06o", sum);
        // Six digits are enough: 512 bytes of 255 sum to 130560, octal 377000. The NUL goes after
        // them, and the eighth byte keeps its blank from the memset.
        std::memcpy(header + kChecksumAt, checksum.data(), 6);
        header[kChecksumAt + 6] = '\0';
        tar.append(header, kBlock);
        tar += file.content;
        // Pads to the next block: 1000 bytes leave 488 in the last block, so 24 zeros follow. The
        // outer modulo makes the padding 0, not 512, when the content already ends on a block
        // boundary.
        tar.append((kBlock - file.content.size() % kBlock) % kBlock, '\0');
    }
    tar.append(2 * kBlock, '\0');
    return true;
}

bool WriteTarGz(const std::string& path, const std::vector<ArchiveFile>& files, int64_t mtimeSeconds,
                std::string& error) {
    std::string tar;
    if (!MakeTar(files, mtimeSeconds, tar, error)) return false;
    const std::filesystem::path target(path);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    // The temporary file sits in the target's folder because rename cannot cross file systems.
    // mkstemp overwrites the X's in place, so this string afterwards holds the real name that the
    // rename and the removal need.
    std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error = Format("cannot write %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    // On success gz owns the descriptor and gzclose closes it; only a null result leaves it to be
    // closed here.
    gzFile gz = gzdopen(fd, "wb9");
    bool ok = gz != nullptr;
    if (ok) {
        for (size_t at = 0; ok && at < tar.size(); at += 1 << 20) {
            const unsigned length = static_cast<unsigned>(std::min<size_t>(tar.size() - at, 1 << 20));
            ok = gzwrite(gz, tar.data() + at, length) == static_cast<int>(length);
        }
        // gzclose stands before ok so that it runs even after a failed write. It also flushes the
        // last compressed data, so its result counts as a write result.
        ok = gzclose(gz) == Z_OK && ok;
    } else {
        close(fd);
    }
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = Format("cannot write %s: %s", path.c_str(), std::strerror(errno ? errno : EIO));
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}
