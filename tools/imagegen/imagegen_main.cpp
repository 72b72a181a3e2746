// kpximagegen [--store FILE [--from DIR]] [--headers DIR]
// Writes the image store (firmware/image_store_format.h) holding the six
// firmware images, generated, or with --from read from DIR under the names
// ux.img uf.rbf bf.rbf pd.bin px.bin mc.rbf; and the sample series-7 header
// files (a10_dptrx_hdr.rbf, a10_hdtrx_hdr.rbf) into the headers folder. The
// store carries the SHA-256 digest of each image and of the whole.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/image_store_format.h"
#include "firmware/image_table.h"
#include "generated_images.h"

namespace {

namespace fs = std::filesystem;

// The store holds the images in the image table's order.
struct StoreImage {
    uint32_t id;
    const char* fileName;  // in the folder given by --from
    Bytes (*make)();
};

constexpr StoreImage kStoreImages[] = {
    {kpx::firmware::kUxResource, "ux.img", MakeUxImage}, {kpx::firmware::kUfResource, "uf.rbf", MakeUfImage},
    {kpx::firmware::kBfResource, "bf.rbf", MakeBfImage}, {kpx::firmware::kPdResource, "pd.bin", MakePdImage},
    {kpx::firmware::kPxResource, "px.bin", MakePxImage}, {kpx::firmware::kMcResource, "mc.rbf", MakeMainPackage},
};

bool ReadWholeFile(const fs::path& path, Bytes& bytes) {
    std::error_code error;
    const uintmax_t size = fs::file_size(path, error);
    std::ifstream file(path, std::ios::binary);
    if (error || !file || size > std::numeric_limits<uint32_t>::max()) {
        std::fprintf(stderr, "kpximagegen: cannot read %s\n", path.c_str());
        return false;
    }
    bytes.resize(static_cast<size_t>(size));
    if (!file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
        std::fprintf(stderr, "kpximagegen: cannot read %s\n", path.c_str());
        return false;
    }
    return true;
}

// Written under a temporary name and renamed, so an interrupted run never
// leaves a truncated file that the build would take as up to date.
class AtomicFile {
public:
    explicit AtomicFile(fs::path path) : path_(std::move(path)), partial_(path_.string() + ".partial") {
        file_ = std::fopen(partial_.c_str(), "wb");
        if (!file_) std::fprintf(stderr, "kpximagegen: cannot write %s\n", partial_.c_str());
    }
    ~AtomicFile() {
        if (file_) std::fclose(file_);
    }
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool Write(const void* data, size_t size) {
        // An empty image has no data pointer, which fwrite may not be given.
        ok_ = ok_ && file_ && (size == 0 || std::fwrite(data, 1, size, file_) == size);
        return ok_;
    }
    bool Write(const Bytes& bytes) { return Write(bytes.data(), bytes.size()); }

    bool Commit() {
        if (!file_) return false;
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!ok_ || !closed) {
            std::fprintf(stderr, "kpximagegen: cannot write %s\n", partial_.c_str());
            return false;
        }
        std::error_code error;
        fs::rename(partial_, path_, error);
        if (error) {
            std::fprintf(stderr, "kpximagegen: cannot rename to %s\n", path_.c_str());
            return false;
        }
        return true;
    }

private:
    fs::path path_;
    fs::path partial_;
    std::FILE* file_ = nullptr;
    bool ok_ = true;
};

bool WriteFile(const fs::path& path, const Bytes& bytes) {
    AtomicFile file(path);
    return file.Write(bytes) && file.Commit();
}

bool WriteStore(const fs::path& path, const std::string& from, const std::string& release) {
    std::vector<Bytes> images;
    std::vector<ImageStoreEntry> entries;
    for (const StoreImage& image : kStoreImages) {
        Bytes bytes;
        if (from.empty()) {
            bytes = image.make();
        } else if (!ReadWholeFile(fs::path(from) / image.fileName, bytes)) {
            return false;
        }
        entries.push_back({image.id, 0, static_cast<uint32_t>(bytes.size())});
        images.push_back(std::move(bytes));
    }
    if (!release.empty()) {
        entries.push_back({kpx::store::kReleaseEntry, 0, static_cast<uint32_t>(release.size())});
        images.emplace_back(release.begin(), release.end());
    }
    // Last, over every entry before it: the programs verify each image
    // against it before any is written to an instrument.
    std::vector<ImageStoreImage> digested;
    for (size_t i = 0; i < images.size(); ++i) digested.push_back({entries[i].id, images[i]});
    Bytes digests;
    if (!MakeImageStoreDigests(digested, digests)) {
        std::fprintf(stderr, "kpximagegen: cannot compute the images' SHA-256 digests\n");
        return false;
    }
    entries.push_back({kpx::store::kDigestEntry, 0, static_cast<uint32_t>(digests.size())});
    images.push_back(std::move(digests));
    std::vector<uint8_t> header;
    if (!LayOutImageStore(entries, header)) {
        std::fprintf(stderr, "kpximagegen: the images do not fit an image store\n");
        return false;
    }
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    AtomicFile file(path);
    size_t written = header.size();
    bool ok = file.Write(header);
    for (size_t i = 0; ok && i < images.size(); ++i) {
        const Bytes padding(entries[i].offset - written, 0);
        ok = file.Write(padding) && file.Write(images[i]);
        written = entries[i].offset + images[i].size();
    }
    return ok && file.Commit();
}

bool WriteHeaders(const fs::path& dir) {
    fs::create_directories(dir);
    return WriteFile(dir / "a10_dptrx_hdr.rbf", MakeDpHeaderFile()) &&
           WriteFile(dir / "a10_hdtrx_hdr.rbf", MakeHdmiHeaderFile());
}

int Usage() {
    std::fprintf(stderr, "usage: kpximagegen [--store FILE [--from DIR] [--release VERSION]] [--headers DIR]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string store;
    std::string release;
    std::string from;
    std::string headers;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (i + 1 >= argc) return Usage();
        if (option == "--store") {
            store = argv[++i];
        } else if (option == "--from") {
            from = argv[++i];
        } else if (option == "--release") {
            release = argv[++i];
            if (release.empty() || release.size() > kpx::store::kMaxReleaseText) return Usage();
        } else if (option == "--headers") {
            headers = argv[++i];
        } else {
            return Usage();
        }
    }
    if ((store.empty() && headers.empty()) || (store.empty() && !from.empty())) return Usage();
    if (!store.empty() && !WriteStore(store, from, release)) return 1;
    if (!headers.empty() && !WriteHeaders(headers)) return 1;
    return 0;
}
