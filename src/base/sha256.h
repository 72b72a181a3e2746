#pragma once
// SHA-256, from the platform's own cryptographic library (libcrypto on
// Linux, CNG on Windows): a digest that decides whether bytes may reach an
// instrument is never computed by code of our own.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

using Sha256Digest = std::array<uint8_t, 32>;

// False when the library cannot compute it (it then says nothing of the bytes).
bool Sha256Of(std::span<const uint8_t> bytes, Sha256Digest& digest);

// 64 lower-case hex digits.
std::string Sha256Hex(const Sha256Digest& digest);

// 64 hex digits, either case; false for anything else.
bool Sha256FromHex(std::string_view text, Sha256Digest& digest);
