#pragma once
// Files that travel beside the program: the image store and the series-7/8
// header files live in the folder of the running executable.

#include <string>

// The path of the running executable; empty when it cannot be had.
std::string ProgramPath();

// The path of a file of that name in the directory of the running
// executable (also when no such file exists).
std::string ProgramDirectoryPath(const std::string& fileName);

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
