#pragma once
// The time stamp the kpxlog tests give their records.

#include <cstdint>

// 2023-11-14 22:13:20.250 UTC as a FILETIME.
inline constexpr uint64_t kFileTime = (11'644'473'600ULL + 1'700'000'000ULL) * 10'000'000ULL + 2'500'000ULL;
