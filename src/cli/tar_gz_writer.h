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

// Writes the archive to path, compressed with gzip, through a file beside it
// that is renamed over path at the end, so path is never half written.
bool WriteTarGz(const std::string& path, const std::vector<ArchiveFile>& files, int64_t mtimeSeconds,
                std::string& error);
