#include "devicelink/transaction_number.h"

namespace {

uint32_t gTransactionNumber = 0;

}  // namespace

uint32_t TakeTransactionNumber() { return gTransactionNumber++; }

uint32_t CurrentTransactionNumber() { return gTransactionNumber; }

void AdvanceTransactionNumber() { ++gTransactionNumber; }

void SetTransactionNumberForTest(uint32_t value) { gTransactionNumber = value; }
