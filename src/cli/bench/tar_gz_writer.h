#pragma once
// A gzip-compressed tar archive (POSIX ustar) of files held in memory,
// written in-process: no shell and no external program sees any name.

#include <cstdint>
#include <string>
#include <vector>

struct ArchiveFile {
    std::string name;  // path inside the archive, at most 100 bytes
    std::string content;
};

// The tar bytes, uncompressed: a 512-byte header and the padded content per
// file (mode 0644, the given time), then the two zero blocks of the end.
// False when a name does not fit.
bool MakeTar(const std::vector<ArchiveFile>& files, int64_t mtimeSeconds, std::string& tar, std::string& error);

// data as one gzip member (what gzip -dc and tar read), in memory.
bool GzipCompress(const std::string& data, std::string& compressed);

// Writes the archive to path, compressed with gzip, as WriteFileAtomically
// writes (path is never half written, and never replaces a device, FIFO or
// folder).
bool WriteTarGz(const std::string& path, const std::vector<ArchiveFile>& files, int64_t mtimeSeconds,
                std::string& error);
