/*
 * Checks a named package file before the shared loader sees it, then records the path in the
 * session and loads the images. An empty path skips the check, is still stored and is passed on to
 * LoadImages.
 */
#include "cli/program_images.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/wizard_session.h"
#include "firmware/load_images.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

bool PackageFileReadable(const std::string& path, std::string& error) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = "cannot read the package file " + path + ": " + std::strerror(errno);
        return false;
    }
    // LoadImageFile refuses what cannot carry the version word at byte 4.
    char head[8];
    // Reading eight bytes covers the word at bytes 4 to 7, so a file of 7 bytes fails here with
    // its own message.
    if (std::fread(head, 1, sizeof head, file.get()) != sizeof head) {
        error = "the package file " + path + " is too short to be a main package";
        return false;
    }
    return true;
}

}  // namespace

bool LoadProgramImages(const std::string& packagePath, TextPane& pane, std::string& error) {
    if (!packagePath.empty() && !PackageFileReadable(packagePath, error)) return false;
    // Set only after the check, so an unreadable file leaves the session's path as it was.
    Session().packagePath = packagePath;
    if (!LoadImages(pane, packagePath)) {
        // The operation page's own text for every loading failure.
        error = "Incorrect MC header";
        return false;
    }
    return true;
}
