#pragma once
// Flags for ::open that the platforms spell differently (the values are in
// file_open_flags_PLATFORM.cpp).

// The descriptor stays out of programs this one starts, and the bytes pass
// as they are: O_CLOEXEC on POSIX; O_NOINHERIT | O_BINARY on Windows, where
// a file opened without O_BINARY is in text mode and every LF written
// becomes CR LF.
extern const int kOpenPrivate;

// Opening a FIFO returns at once instead of waiting for its writer
// (O_NONBLOCK); 0 on Windows, which has no FIFO to wait for.
extern const int kOpenNoWait;
