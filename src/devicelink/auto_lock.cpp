#include "devicelink/auto_lock.h"

// Placeholder until discovery lands: never holds.
CAutoLock::CAutoLock(const std::string&) {}
CAutoLock::~CAutoLock() = default;
