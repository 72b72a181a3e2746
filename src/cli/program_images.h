#pragma once
// The first step of every road through the program: the image table loaded,
// the main package from --package in place of the built-in one.

#include <string>

#include "base/text_pane.h"

// Loads the images for the session's model as the operation page does.
// Unlike the wizard, a --package file that cannot be read is an error: a
// script that names a file must never install the built-in package instead.
// False with the reason in error.
bool LoadProgramImages(const std::string& packagePath, TextPane& pane, std::string& error);
