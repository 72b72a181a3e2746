// kpximagegen [--images DIR] [--headers DIR]
// Writes the six firmware images (ux.img uf.rbf bf.rbf pd.bin px.bin mc.rbf)
// into the images folder and the sample series-7 header files
// (a10_dptrx_hdr.rbf, a10_hdtrx_hdr.rbf) into the headers folder.

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "generated_images.h"

namespace {

// Written under a temporary name and renamed, so an interrupted run never
// leaves a truncated image that the build would take as up to date.
bool WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
    const std::filesystem::path partial = path.string() + ".partial";
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "kpximagegen: cannot write %s\n", partial.c_str());
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "kpximagegen: cannot write %s\n", partial.c_str());
        return false;
    }
    std::error_code error;
    std::filesystem::rename(partial, path, error);
    if (error) {
        std::fprintf(stderr, "kpximagegen: cannot rename to %s\n", path.c_str());
        return false;
    }
    return true;
}

bool WriteImages(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    return WriteFile(dir / "ux.img", MakeUxImage()) && WriteFile(dir / "uf.rbf", MakeUfImage()) &&
           WriteFile(dir / "bf.rbf", MakeBfImage()) && WriteFile(dir / "pd.bin", MakePdImage()) &&
           WriteFile(dir / "px.bin", MakePxImage()) && WriteFile(dir / "mc.rbf", MakeMainPackage());
}

bool WriteHeaders(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    return WriteFile(dir / "a10_dptrx_hdr.rbf", MakeDpHeaderFile()) &&
           WriteFile(dir / "a10_hdtrx_hdr.rbf", MakeHdmiHeaderFile());
}

int Usage() {
    std::fprintf(stderr, "usage: kpximagegen [--images DIR] [--headers DIR]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string images;
    std::string headers;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (i + 1 >= argc) return Usage();
        if (option == "--images") {
            images = argv[++i];
        } else if (option == "--headers") {
            headers = argv[++i];
        } else {
            return Usage();
        }
    }
    if (images.empty() && headers.empty()) return Usage();
    if (!images.empty() && !WriteImages(images)) return 1;
    if (!headers.empty() && !WriteHeaders(headers)) return 1;
    return 0;
}
