/*
 * Programs one image through the fixture's register and FIFO calls, steered by the state field in
 * bits 8 and 9 of the status word.
 */
#include "sim_test_support.h"

#include <algorithm>

using namespace kpx;

uint32_t SimFixture::Program(uint8_t destination, uint32_t address, const Bytes& data, uint8_t out) {
    SimFixture& f = *this;
    f.Write(reg::ISP_SIZE, static_cast<uint32_t>(data.size()), out);
    f.Write(reg::ISP_ADDR, address, out);
    f.Write(reg::ISP_STS, destination, out);
    uint32_t status = f.Read(reg::ISP_STS, out);
    // Gives up after 100000 steps of 1 ms, 100 s of virtual time; the caller then sees the
    // unfinished state in the returned status.
    for (int i = 0; i < 100000 && ((status >> 8) & 3) == 1 && !(status & isp::kStsError); ++i) {
        f.clock.AdvanceMs(1);
        status = f.Read(reg::ISP_STS, out);
    }
    size_t offset = 0;
    while (offset < data.size() && ((status >> 8) & 3) == 2 && !(status & isp::kStsError)) {
        // The register counts free words: 300 of them are 1200 bytes, sent as chunks of 512, 512
        // and 176 before it is read again.
        uint32_t space = f.Read(reg::ISP_SPACE, out) * 4;
        if (space == 0) f.clock.AdvanceMs(1);
        while (space > 0 && offset < data.size()) {
            const size_t chunk = std::min<size_t>({512, space, data.size() - offset});
            f.WriteFifo(
                Bytes(data.begin() + static_cast<long>(offset), data.begin() + static_cast<long>(offset + chunk)), out);
            offset += chunk;
            space -= static_cast<uint32_t>(chunk);
        }
        status = f.Read(reg::ISP_STS, out);
    }
    for (int i = 0; i < 100000 && ((status >> 8) & 3) != 0 && !(status & isp::kStsError); ++i) {
        f.clock.AdvanceMs(1);
        status = f.Read(reg::ISP_STS, out);
    }
    return status;
}
