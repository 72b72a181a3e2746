/*
 * Builds an argv-style array of pointers borrowed from the caller's strings, with a null after the
 * last one.
 */
#include "base/program_arguments.h"

std::vector<const char*> ArgumentPointers(const std::vector<std::string>& args) {
    std::vector<const char*> pointers;
    pointers.reserve(args.size() + 1);
    for (const std::string& arg : args) pointers.push_back(arg.c_str());
    pointers.push_back(nullptr);
    return pointers;
}
