#pragma once
// Files that travel beside the program (the series-7/8 header files), and
// the version text of such a header file.

#include <string>

// The path of a file of that name in the directory of the running
// executable (also when no such file exists).
std::string ProgramDirectoryPath(const std::string& fileName);

// The version text of the header file of that name beside the program, or
// "-" when it cannot be opened: the package version ("%d.%d.%d") when the
// header counts more than one component, else component 0's unlabelled
// version text. A file shorter than a header reads as zeros past its end.
std::string HeaderFileVersionText(const std::string& fileName);

// Tests: ProgramDirectoryPath looks in `directory` for the life of a scope.
class ScopedProgramDirectory {
public:
    explicit ScopedProgramDirectory(const std::string& directory);
    ~ScopedProgramDirectory();
    ScopedProgramDirectory(const ScopedProgramDirectory&) = delete;
    ScopedProgramDirectory& operator=(const ScopedProgramDirectory&) = delete;

private:
    std::string previous_;
};
