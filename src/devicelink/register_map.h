#pragma once
// Every register address the program uses, in one table. Code names a
// register through the constants below; the table keeps each address next to
// its name and access so that logs, tools and the simulator agree on them.

#include <cstdint>

struct RegisterEntry {
    uint32_t address;
    const char* name;
    const char* access;
};

constexpr uint32_t FW_VERSION = 0x00;   // USB controller firmware version; non-zero once it runs
constexpr uint32_t UF_VERSION = 0x01;
constexpr uint32_t FPGA_VERSION2 = 0x02;
constexpr uint32_t BF_VERSION = 0x03;
constexpr uint32_t ISP_CTRL = 0x10;     // bit 0 = ISP mode; other bits kept by read-modify-write
constexpr uint32_t ISP_ADDR = 0x12;
constexpr uint32_t ISP_SIZE = 0x13;
constexpr uint32_t ISP_STS = 0x14;
constexpr uint32_t ISP_SPACE = 0x15;    // read: free ISP FIFO words
constexpr uint32_t FIFO_WR = 0x15;      // the one FIFO write port, same address
constexpr uint32_t INFO_COUNT = 0x24;
constexpr uint32_t ISP_EXIT = 0x26;
constexpr uint32_t INFO_READY = 0x28;
constexpr uint32_t FIFO_RD = 0x2A;      // the one FIFO read port
constexpr uint32_t FPGA_BASE = 0x2B;
constexpr uint32_t PD_VERSION = 0xE40;
constexpr uint32_t PX_VERSION = 0x1140;

constexpr uint32_t kIspModeBit = 0x1;

constexpr RegisterEntry kRegisterMap[] = {
    {FW_VERSION, "FW_VERSION", "read"},
    {UF_VERSION, "UF_VERSION", "read"},
    {FPGA_VERSION2, "FPGA_VERSION2", "read"},
    {BF_VERSION, "BF_VERSION", "read"},
    {ISP_CTRL, "ISP_CTRL", "read, write"},
    {ISP_ADDR, "ISP_ADDR", "write"},
    {ISP_SIZE, "ISP_SIZE", "write"},
    {ISP_STS, "ISP_STS", "write, read"},
    {ISP_SPACE, "ISP_SPACE / FIFO_WR", "read; FIFO write"},
    {INFO_COUNT, "INFO_COUNT", "read"},
    {ISP_EXIT, "ISP_EXIT", "write"},
    {INFO_READY, "INFO_READY", "read"},
    {FIFO_RD, "FIFO_RD", "FIFO read"},
    {FPGA_BASE, "FPGA_BASE", "read"},
    {PD_VERSION, "PD_VERSION", "read"},
    {PX_VERSION, "PX_VERSION", "read"},
};

// The table's name for an address, or null when the program never uses it.
constexpr const char* RegisterName(uint32_t address) {
    for (const RegisterEntry& entry : kRegisterMap)
        if (entry.address == address) return entry.name;
    return nullptr;
}
