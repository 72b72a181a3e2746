#pragma once
// Bytes from the system's random source: getrandom on Linux,
// BCryptGenRandom on Windows. For names that must differ between processes
// however their ids and clocks were started (a simulated trial on virtual
// time, a process id reused), never for secrets of our own making.

#include <cstddef>
#include <string>

// False when the system gave fewer bytes than asked.
bool FillRandomBytes(void* bytes, size_t count);

// count random bytes as lower-case hex; empty when the system gave none.
std::string RandomHex(size_t count);
