#pragma once
// The process-wide transaction number carried in every request and matched in
// every reply. Not tied to a device. A plain value: the device link is used by
// one thread at a time (the GUI thread before and after the job, the job
// thread in between, handed over by the thread start and the job's end).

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
