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

// The options the parser takes, which the manual page and the bash
// completion are written from at build time.
enum class ReceiverOption { Port, Bind, Json, Count, Help };
struct ReceiverOptionEntry {
    ReceiverOption option;
    const char* name;       // "--port"
    const char* shortName;  // "-h", or empty
    const char* value;      // what it takes; empty for a flag
    const char* text;       // what it does, one sentence without its full stop
};
inline constexpr ReceiverOptionEntry kReceiverOptions[] = {
    {ReceiverOption::Port, "--port", "", "N", "The UDP port to listen on (default 10009)"},
    {ReceiverOption::Bind, "--bind", "", "ADDRESS", "The IPv4 address to listen on (default 0.0.0.0, every interface; 127.0.0.1 for this machine's programs only)"},
    {ReceiverOption::Json, "--json", "", "", "One JSON object per record"},
    {ReceiverOption::Count, "--count", "", "N", "Exit after N records"},
    {ReceiverOption::Help, "--help", "-h", "", "Show the options"},
};

constexpr char kReceiverUsage[] =
    "usage: kpxlog [--port N] [--bind ADDRESS] [--json] [--count N]\n"
    "Receives the diagnostic log datagrams of kpxconfig and kpxupdate and prints one line each.\n"
    "  --port N        UDP port to listen on (default 10009)\n"
    "  --bind ADDRESS  IPv4 address to listen on (default 0.0.0.0, every interface;\n"
    "                  127.0.0.1 for this machine's programs only)\n"
    "  --json          one JSON object per datagram\n"
    "  --count N       exit after N datagrams\n";

// False with an error text for a command line that makes no sense.
bool ParseReceiverOptions(const std::vector<std::string>& arguments, ReceiverOptions& options, std::string& error);
