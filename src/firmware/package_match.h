#pragma once
// Whether a main package is one for the instrument it is about to be written
// to. A package that is whole (package_check.h) may still be another
// instrument's: a series-6 package offered to a series-7 instrument, the
// other model group's header file, or a header forged with its check word
// recomputed. Its header is held to what a package builder writes, and its
// components' roles to those the instrument can carry; a refusal says whose
// the package looks like, so the operator knows which file was taken.

#include <span>
#include <string>
#include <string_view>

// The header fields a builder writes, beyond what CheckPackageHeader holds
// every package to: 285 header words, a packed version word (top byte 0),
// the first component at 0x10000, every offset at a word boundary, no id
// word or offset past the count, each counted id word marked 0xFF in its
// top byte and naming a role of the catalogue. False with a one-line reason.
bool CheckPackageBuilt(std::span<const uint8_t> header, std::string& reason);

// CheckPackageBuilt, then the components' roles against the model: a
// series-7/8 model takes a package whose every role is one of its model
// group's; an older model one that holds a role it may carry. False with a
// one-line reason that says whose the package looks like ("it looks like
// the HDMI group's header file (KPX-736, KPX-714, ...), not one for
// KPX-738").
bool CheckPackageForModel(std::span<const uint8_t> package, std::string_view model, std::string& reason);
