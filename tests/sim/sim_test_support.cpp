#include "sim_test_support.h"

#include <algorithm>

uint32_t SimFixture::Program(uint8_t destination, uint32_t address, const Bytes& data, uint8_t out) {
    SimFixture& f = *this;
    f.Write(kRegIspSize, static_cast<uint32_t>(data.size()), out);
    f.Write(kRegIspAddr, address, out);
    f.Write(kRegIspSts, destination, out);
    uint32_t status = f.Read(kRegIspSts, out);
    for (int i = 0; i < 100000 && ((status >> 8) & 3) == 1 && !(status & kStsError); ++i) {
        f.clock.AdvanceMs(1);
        status = f.Read(kRegIspSts, out);
    }
    size_t offset = 0;
    while (offset < data.size() && ((status >> 8) & 3) == 2 && !(status & kStsError)) {
        uint32_t space = f.Read(kRegIspSpace, out) * 4;
        if (space == 0) f.clock.AdvanceMs(1);
        while (space > 0 && offset < data.size()) {
            const size_t chunk = std::min<size_t>({512, space, data.size() - offset});
            f.WriteFifo(Bytes(data.begin() + static_cast<long>(offset), data.begin() + static_cast<long>(offset + chunk)),
                        out);
            offset += chunk;
            space -= static_cast<uint32_t>(chunk);
        }
        status = f.Read(kRegIspSts, out);
    }
    for (int i = 0; i < 100000 && ((status >> 8) & 3) != 0 && !(status & kStsError); ++i) {
        f.clock.AdvanceMs(1);
        status = f.Read(kRegIspSts, out);
    }
    return status;
}
