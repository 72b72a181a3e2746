#include "receiver_options.h"

#include <arpa/inet.h>

#include <charconv>

namespace {

template <typename Number>
bool ParseNumber(const std::string& text, Number low, Number high, Number& value) {
    Number parsed{};
    const auto [end, result] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (result != std::errc() || end != text.data() + text.size() || parsed < low || parsed > high) return false;
    value = parsed;
    return true;
}

}  // namespace

bool ParseReceiverOptions(const std::vector<std::string>& arguments, ReceiverOptions& options, std::string& error) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--json") {
            options.json = true;
        } else if (argument == "--port" && hasValue) {
            if (!ParseNumber<uint16_t>(arguments[++i], 1, 65535, options.port)) {
                error = "--port takes a number from 1 to 65535";
                return false;
            }
        } else if (argument == "--bind" && hasValue) {
            in_addr address{};
            if (inet_pton(AF_INET, arguments[++i].c_str(), &address) != 1) {
                error = "--bind takes an IPv4 address in dotted form";
                return false;
            }
            options.bindAddress = arguments[i];
        } else if (argument == "--count" && hasValue) {
            if (!ParseNumber<uint64_t>(arguments[++i], 1, UINT64_MAX, options.count)) {
                error = "--count takes a positive number";
                return false;
            }
        } else {
            error = "unknown or incomplete option: " + argument;
            return false;
        }
    }
    return true;
}
