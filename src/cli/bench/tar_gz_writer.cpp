/*
 * Packs files held in memory into a gzip-compressed ustar archive and writes it to disk.
 * WriteTarGz builds the whole tar with MakeTar, compresses it with GzipCompress and only then
 * passes the bytes to WriteFileAtomically, so a failure in the first two steps leaves the target
 * path untouched. The archive therefore lies in memory twice for a while, plain and compressed.
 */
#include "cli/bench/tar_gz_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/atomic_file.h"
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
    // With size 8 the value 0644 becomes "0000644". The closing NUL is not copied: it is already
    // there, because MakeTar zeroes the header first.
    const std::string digits = Format("%0*llo", static_cast<int>(size - 1), static_cast<unsigned long long>(value));
    std::memcpy(header + at, digits.data(), size - 1);
}

}  // namespace

bool MakeTar(const std::vector<ArchiveFile>& files, int64_t mtimeSeconds, std::string& tar, std::string& error) {
    tar.clear();
    for (const ArchiveFile& file : files) {
        // A name of exactly 100 bytes fills its field without a NUL, which ustar allows.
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
        // A negative time cast to unsigned would need more octal digits than the field's eleven,
        // so it becomes 0.
        PutOctal(header, kMtimeAt, 12, static_cast<uint64_t>(std::max<int64_t>(mtimeSeconds, 0)));
        header[kTypeAt] = kRegularFile;
        // Six bytes take in the literal's NUL, which belongs to the magic; the version has none.
        std::memcpy(header + kMagicAt, "ustar", 6);
        std::memcpy(header + kVersionAt, "00", 2);
        // The checksum is summed with its own field read as blanks.
        std::memset(header + kChecksumAt, ' ', kChecksumSize);
        // Bytes are added unsigned, or a non-ASCII name would lower the sum. The largest possible
        // sum, 512 * 255, is 377000 in octal, so six digits suffice.
        unsigned sum = 0;
        for (const char c : header) sum += static_cast<unsigned char>(c);
        const std::string checksum = Format("%06o", sum);
        std::memcpy(header + kChecksumAt, checksum.data(), 6);
        header[kChecksumAt + 6] = '\0';
        tar.append(header, kBlock);
        tar += file.content;
        // 700 bytes of content get 324 zeros; the outer remainder turns a full block of padding
        // into none for content of 0 or 1024 bytes.
        tar.append((kBlock - file.content.size() % kBlock) % kBlock, '\0');
    }
    tar.append(2 * kBlock, '\0');
    return true;
}

bool GzipCompress(const std::string& data, std::string& compressed) {
    z_stream stream{};
    // 15 + 16: the deflate window with a gzip header and trailer around it.
    if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    // Asked after deflateInit2, the bound covers the gzip wrapper too, so one deflate call with
    // Z_FINISH has room to complete.
    compressed.resize(deflateBound(&stream, static_cast<uLong>(data.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
    stream.avail_out = static_cast<uInt>(compressed.size());
    const int result = deflate(&stream, Z_FINISH);
    compressed.resize(stream.total_out);
    deflateEnd(&stream);
    return result == Z_STREAM_END;
}

bool WriteTarGz(const std::string& path, const std::vector<ArchiveFile>& files, int64_t mtimeSeconds,
                std::string& error) {
    std::string tar;
    if (!MakeTar(files, mtimeSeconds, tar, error)) return false;
    std::string compressed;
    // GzipCompress gives zlib the length as a uInt, so a longer tar is refused before the cast
    // could shorten it.
    if (tar.size() > UINT32_MAX || !GzipCompress(tar, compressed)) {
        error = Format("cannot write %s: the archive cannot be compressed", path.c_str());
        return false;
    }
    // The same target checks as every file this program writes: a device,
    // FIFO or folder at path is refused, a link only followed when nobody
    // but the caller or root could have made or changed it.
    std::string reason;
    if (!WriteFileAtomically(
            path, {reinterpret_cast<const uint8_t*>(compressed.data()), compressed.size()}, reason)) {
        error = Format("cannot write %s: %s", path.c_str(), reason.c_str());
        return false;
    }
    return true;
}
