// kpxlog: receives the diagnostic log datagrams and prints them, for an
// operator watching an update.

#include <cstdio>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/program_arguments.h"
#include "base/udp_socket.h"
#include "log_view.h"
#include "receiver_options.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// Larger than any record, so an oversized datagram shows as such instead of
// being cut to a valid-looking one.
constexpr size_t kReceiveBufferSize = 2048;

// The parse result needs no check: ParseReceiverOptions accepts a --bind address only if this same
// function can parse it, and the default is a dotted address.
bool OpenReceiver(const ReceiverOptions& options, UdpSocket& receiver, std::string& error) {
    uint32_t address = 0;
    ParseIpv4AddressStrict(options.bindAddress.c_str(), address);
    return receiver.Open(error) && receiver.Bind(address, options.port, error);
}

}  // namespace

int main(int argc, char** argv) {
    ReceiverOptions options;
    std::string error;
    const std::vector<std::string> args = ProgramArguments(argc, argv);
    // The program name is dropped; the test for an empty list keeps begin() + 1 from passing
    // end().
    if (!ParseReceiverOptions(std::vector<std::string>(args.begin() + (args.empty() ? 0 : 1), args.end()), options,
                              error)) {
        std::fprintf(stderr, "kpxlog: %s\n%s", error.c_str(), kReceiverUsage);
        return kExitUsage;
    }
    // Looked at only once the whole command line has parsed, so a bad option beside --help still
    // ends in the usage error.
    if (options.help) {
        std::fputs(kReceiverUsage, stdout);
        return 0;
    }
    UseBinaryStandardOutput();
    UdpSocket receiver;
    if (!OpenReceiver(options, receiver, error)) {
        std::fprintf(stderr, "kpxlog: cannot listen on %s:%u: %s\n", options.bindAddress.c_str(), options.port,
                     error.c_str());
        return kExitFailure;
    }

    // Lives outside the loop because each record is compared with the one before it.
    SequenceTracker tracker;
    std::vector<uint8_t> datagram(kReceiveBufferSize);
    // Malformed datagrams count towards the limit too. With a count of 0 the loop ends only when
    // receiving fails.
    for (uint64_t received = 0; options.count == 0 || received < options.count;) {
        UdpSocket::Sender sender;
        const long size = receiver.Receive(datagram, error, &sender);
        if (size < 0) {
            std::fprintf(stderr, "kpxlog: receive failed: %s\n", error.c_str());
            return kExitFailure;
        }
        // The buffer is reused, so the view covers just the bytes received this time.
        ViewedDatagram viewed =
            ViewDatagram(std::span<const uint8_t>(datagram.data(), static_cast<size_t>(size)), tracker);
        viewed.sender = SenderText(sender.address, sender.port);
        const std::string line = options.json ? FormatViewJson(viewed) : FormatViewText(viewed);
        std::fwrite(line.data(), 1, line.size(), stdout);
        // Output to a pipe or file is normally block-buffered; flushing makes each line visible at
        // once.
        std::fflush(stdout);
        ++received;
    }
    return 0;
}
