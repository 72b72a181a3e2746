#pragma once
// A question that confirms a write to an instrument or a power cycle is read
// before it is answered: the key that opened it, pressed twice (a bounce, or
// Return pressed once more to be sure of leaving the page), must not answer
// it with its default button. Front ends hold the keys off such a box for its
// first moments; a click is aimed, so the mouse is never held off.

#include <chrono>

#include "base/prompter.h"

inline constexpr std::chrono::milliseconds kKeyHoldOff{500};

// The boxes that confirm a write or a power cycle.
constexpr bool HoldsKeysOff(PromptId id) { return id == PromptId::BfConfirmation || id == PromptId::PowerCycle; }

// Whether a key pressed `sinceShown` after the box came up answers it.
constexpr bool KeyReachesBox(PromptId id, std::chrono::milliseconds sinceShown) {
    return !HoldsKeysOff(id) || sinceShown >= kKeyHoldOff;
}
