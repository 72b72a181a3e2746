#pragma once
// The five operations through which the whole program reads and writes an
// instrument's registers and FIFO ports. Each takes the endpoint pair to use,
// logs its own failures and returns false; none shows anything.

#include <cstdint>
#include <span>

#include "devicelink/endpoint_pair.h"

bool WriteRegister(const EndpointPair& pair, uint32_t address, uint32_t value);

// value is written only on success.
bool ReadWordRegister(const EndpointPair& pair, uint32_t address, uint32_t& value);

// Writes data to FIFO_WR; at most 16368 bytes. Bytes past the last whole word
// are not sent.
bool WriteFifoRegister(const EndpointPair& pair, std::span<const uint8_t> data);

// Reads up to buffer.size() bytes (at most 4076) from FIFO_RD in one exchange,
// without the transport's retries. received: the bytes the reply carried, 0 on
// failure. A reply is taken only when it carries every word it announces and
// they fit the buffer.
bool ReadFifoData(const EndpointPair& pair, std::span<uint8_t> buffer, uint32_t& received);

// True when both endpoints are set and FW_VERSION reads non-zero.
bool ProbeDevice(const EndpointPair& pair);
