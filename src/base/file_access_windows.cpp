#include <fcntl.h>
#include <io.h>

#include "base/file_access.h"
#include "base/wide_text_windows.h"

std::FILE* OpenFile(const std::string& path, const char* mode) {
    return _wfopen(WidePath(path).c_str(), WideFromUtf8(mode).c_str());
}

int OpenFileDescriptor(const std::string& path, int flags, int permissions) {
    return _wopen(WidePath(path).c_str(), flags, permissions);
}

bool RemoveFile(const std::string& path) { return _wunlink(WidePath(path).c_str()) == 0; }

std::filesystem::path FileSystemPath(const std::string& path) { return std::filesystem::path(WidePath(path)); }

std::string Utf8Path(const std::filesystem::path& path) {
    std::wstring wide = path.wstring();
    // What the operator named, not the form the system calls needed.
    if (wide.rfind(L"\\\\?\\UNC\\", 0) == 0)
        wide = L"\\\\" + wide.substr(8);
    else if (wide.rfind(L"\\\\?\\", 0) == 0)
        wide = wide.substr(4);
    return Utf8FromWide(wide);
}
