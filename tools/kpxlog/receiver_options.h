#pragma once
// kpxlog's command line.

#include <cstdint>
#include <string>
#include <vector>

struct ReceiverOptions {
    uint16_t port = 10009;
    std::string bindAddress = "0.0.0.0";
    bool json = false;
    uint64_t count = 0;  // stop after this many datagrams; 0 = never
    bool help = false;
};

constexpr char kReceiverUsage[] =
    "usage: kpxlog [--port N] [--bind ADDRESS] [--json] [--count N]\n"
    "Receives the diagnostic log datagrams of kpxconfig and kpxupdate and prints one line each.\n"
    "  --port N        UDP port to listen on (default 10009)\n"
    "  --bind ADDRESS  IPv4 address to listen on (default 0.0.0.0, every interface)\n"
    "  --json          one JSON object per datagram\n"
    "  --count N       exit after N datagrams\n";

// False with an error text for a command line that makes no sense.
bool ParseReceiverOptions(const std::vector<std::string>& arguments, ReceiverOptions& options, std::string& error);
