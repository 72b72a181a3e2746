/*
 * Keeps one atomic counter from which requests get their numbers; relaxed order is enough because
 * no other data is published through it.
 */
#include "devicelink/transaction_number.h"

#include <atomic>

namespace {

std::atomic<uint32_t> gTransactionNumber{0};

}  // namespace

// fetch_add returns the value before the increment, and the counter wraps from 0xFFFFFFFF to 0.
uint32_t TakeTransactionNumber() { return gTransactionNumber.fetch_add(1, std::memory_order_relaxed); }

uint32_t CurrentTransactionNumber() { return gTransactionNumber.load(std::memory_order_relaxed); }

void AdvanceTransactionNumber() { gTransactionNumber.fetch_add(1, std::memory_order_relaxed); }

void SetTransactionNumberForTest(uint32_t value) { gTransactionNumber.store(value, std::memory_order_relaxed); }
