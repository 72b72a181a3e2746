#pragma once
// UTF-16 (USB string descriptors) to and from UTF-8 (everything else here).
// Broken sequences become U+FFFD instead of being dropped, so a damaged
// string still shows where it was damaged.

#include <string>

std::string Utf8Of(const std::u16string& text);
std::u16string Utf16Of(const std::string& text);

// At most maxBytes of UTF-8 text, never cut inside a character.
std::string Utf8Prefix(const std::string& text, size_t maxBytes);
