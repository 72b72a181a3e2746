/*
 * Parses the command line with the kReceiverOptions table: FindOption finds the entry for an
 * argument, the entry tells whether a value must follow, and the switch converts and stores it.
 * Parsing stops at the first error, with the options before it already stored. A repeated option
 * takes its last value.
 */
#include "receiver_options.h"

#include <charconv>

#include "base/help_ask.h"
#include "base/udp_socket.h"

namespace {

// Accepts only text that is a number from end to end: "80x" stops early, and "70000" does not fit
// a uint16_t. On failure value stays as it was.
template <typename Number>
bool ParseNumber(const std::string& text, Number low, Number high, Number& value) {
    Number parsed{};
    const auto [end, result] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (result != std::errc() || end != text.data() + text.size() || parsed < low || parsed > high) return false;
    value = parsed;
    return true;
}

}  // namespace

namespace {

const ReceiverOptionEntry* FindOption(const std::string& argument) {
    // Empty short names are skipped, or an empty argument would match the first option without
    // one.
    for (const ReceiverOptionEntry& entry : kReceiverOptions)
        if (argument == entry.name || (*entry.shortName && argument == entry.shortName) ||
            (entry.option == ReceiverOption::Help && AsksForHelpTheWindowsWay(argument)))
            return &entry;
    return nullptr;
}

}  // namespace

bool ParseReceiverOptions(const std::vector<std::string>& arguments, ReceiverOptions& options, std::string& error) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const ReceiverOptionEntry* entry = FindOption(argument);
        // This check lets the cases below read arguments[++i] without testing the bounds, so an
        // option that reads a value needs a non-empty value text in the table.
        if (!entry || (*entry->value && i + 1 >= arguments.size())) {
            error = "unknown or incomplete option: " + argument;
            return false;
        }
        switch (entry->option) {
            case ReceiverOption::Help: options.help = true; break;
            case ReceiverOption::Json: options.json = true; break;
            case ReceiverOption::Port:
                if (!ParseNumber<uint16_t>(arguments[++i], 1, 65535, options.port)) {
                    error = "--port takes a number from 1 to 65535";
                    return false;
                }
                break;
            case ReceiverOption::Bind: {
                // Serves only the check; the text itself is stored.
                uint32_t address = 0;
                if (!ParseIpv4AddressStrict(arguments[++i].c_str(), address)) {
                    error = "--bind takes an IPv4 address in dotted form";
                    return false;
                }
                options.bindAddress = arguments[i];
                break;
            }
            case ReceiverOption::Count:
                // Zero is refused because options.count uses it for no limit.
                if (!ParseNumber<uint64_t>(arguments[++i], 1, UINT64_MAX, options.count)) {
                    error = "--count takes a positive number";
                    return false;
                }
                break;
        }
    }
    return true;
}
