#pragma once
// The process-wide transaction number carried in every request and matched in
// every reply. Not tied to a device. Atomic: the device link of one session
// is used by one thread at a time, but a program may drive several sessions
// (tests, benchmarks), and no two requests may then take the same number.

#include <cstdint>

// The current number, advanced by one (register write, register read and FIFO
// write take their number this way, whatever the outcome of the exchange).
uint32_t TakeTransactionNumber();
// The current number without advancing (FIFO read advances only on a
// matching acknowledge).
uint32_t CurrentTransactionNumber();
void AdvanceTransactionNumber();

// Tests: set the counter to a known value.
void SetTransactionNumberForTest(uint32_t value);
