// The register map of the instrument, its power-on flash contents and its
// boot from flash.

#include <algorithm>

#include "base/little_endian.h"
#include "sim/sim_firmware.h"
#include "sim/sim_instrument_state.h"

using namespace kpx;

namespace {

using State = SimInstrumentState;

// One row of the register map. The handlers are plain function pointers, so their lambdas can't
// capture and everything that changes must live in State.
struct RegisterEntry {
    uint32_t address;
    // peek: a test's look, without the read's side effects.
    uint32_t (*read)(State& s, uint64_t now, bool peek);
    // False: the write goes unanswered.
    bool (*write)(State& s, uint32_t value, uint64_t now);
};

// For registers that have no write effect: the value is dropped, but true means the write is still
// answered.
bool IgnoreWrite(State&, uint32_t, uint64_t) { return true; }

// FindRegister takes the first row that matches, so an address must appear only once here.
constexpr RegisterEntry kRegisterMap[] = {
    {reg::FW_VERSION, [](State& s, uint64_t now, bool) { return now < s.register0ZeroUntilUs ? 0u : s.fwVersion; },
     IgnoreWrite},
    {reg::UF_VERSION, [](State& s, uint64_t, bool) { return s.ufVersion; }, IgnoreWrite},
    {reg::FPGA_VERSION2, [](State& s, uint64_t, bool) { return s.fpgaSecondVersion; }, IgnoreWrite},
    {reg::BF_VERSION, [](State& s, uint64_t, bool) { return s.fpgaVersion; }, IgnoreWrite},
    {reg::ISP_CTRL, [](State& s, uint64_t, bool) { return s.ispCtrl | (s.ispMode ? 1u : 0u); },
     [](State& s, uint32_t value, uint64_t now) {
         // Bit 0 is not stored, because the read derives it from ispMode. After a write of 5,
         // ispCtrl holds 4 and the register reads 4 until ISP mode is on, then 5.
         s.ispCtrl = value & ~1u;
         if (value & 1u) {
             // Repeating the request while entry is pending, or once in ISP mode, must not move
             // the deadline.
             if (!s.ispMode && !s.ispEnterPending) {
                 s.ispEnterPending = true;
                 s.ispOnAtUs = now + s.config.timing.ispEnterUs;
                 // The deadline is set before this call, so with a zero ispEnterUs it is already
                 // due here.
                 s.Advance(now);
             }
         } else if (s.ispMode || s.ispEnterPending) {
             // Leaving ISP mode restarts the instrument in normal mode.
             s.ispMode = false;
             // Clearing bit 0 also cancels an entry that has not completed yet. The drop is only
             // scheduled, so this write itself is still answered.
             s.ispEnterPending = false;
             s.dropPending = true;
             s.dropAtUs = now + s.config.timing.leaveIspDropUs;
         }
         return true;
     }},
    {reg::ISP_ADDR, [](State& s, uint64_t, bool) { return s.ispAddr; },
     [](State& s, uint32_t value, uint64_t) {
         // Storing the address starts nothing; in this map only a write to ISP_STS calls
         // StartOperation.
         s.ispAddr = value;
         return true;
     }},
    {reg::ISP_SIZE, [](State& s, uint64_t, bool) { return s.ispSize; },
     [](State& s, uint32_t value, uint64_t) {
         s.ispSize = value;
         return true;
     }},
    {reg::ISP_STS,
     [](State& s, uint64_t now, bool peek) {
         // Taken before NoteStatusRead, so the reader gets the status as it stood before this read
         // had any effect.
         const uint32_t status = s.StatusWord();
         if (!peek) s.NoteStatusRead(now);
         return status;
     },
     [](State& s, uint32_t value, uint64_t now) {
         // A refused write returns before StartOperation, so it goes unanswered and no operation
         // begins.
         if (s.config.faults.ispStsWriteRefused) return false;
         s.StartOperation(value, now);
         return true;
     }},
    {reg::ISP_SPACE, [](State& s, uint64_t, bool) { return s.FreeFifoBytes() / 4; }, IgnoreWrite},
    {reg::INFO_COUNT,
     [](State& s, uint64_t, bool peek) {
         // First step of an information-block read: the block starts over.
         if (!peek) s.infoPosition = 0;
         return s.packageInstalled ? s.infoCount : 0u;
     },
     IgnoreWrite},
    {reg::ISP_EXIT, [](State&, uint64_t, bool) { return 0u; }, IgnoreWrite},
    {reg::INFO_READY, [](State& s, uint64_t, bool) { return s.packageInstalled ? 1u : 0u; }, IgnoreWrite},
    {reg::FPGA_BASE, [](State& s, uint64_t, bool) { return s.series78 ? 0u : s.config.installed.fpgaBase; },
     IgnoreWrite},
    {reg::PD_VERSION, [](State& s, uint64_t, bool) { return s.pdModel ? s.pdVersion : 0u; }, IgnoreWrite},
    {reg::PX_VERSION, [](State& s, uint64_t, bool) { return s.pxModel ? s.pxVersion : 0u; }, IgnoreWrite},
};

// Returns null for an address outside the map; ReadRegister and WriteRegister each choose their
// own fallback.
const RegisterEntry* FindRegister(uint32_t address) {
    for (const RegisterEntry& entry : kRegisterMap) {
        if (entry.address == address) return &entry;
    }
    return nullptr;
}

// An image without the marker yields kNoMarkerVersion, whatever the search left in the variable.
uint32_t MarkedVersion(const SimFlash& flash) {
    uint32_t version = sim::kNoMarkerVersion;
    return flash.FindMarkerWord(sim::kVersionMarker, version) ? version : sim::kNoMarkerVersion;
}

constexpr uint64_t kWholeMemory = ~uint64_t{0};

}  // namespace

// Both ranges are half-open, so ranges that merely touch do not overlap: an unfinished 0x1000 to
// 0x2000 leaves a query of 0 to 0x1000 intact.
bool SimInstrumentState::ImageIntact(uint8_t destination, uint64_t begin, uint64_t end) const {
    for (const SimUnfinished& u : unfinished)
        if (u.destination == destination && u.begin < end && begin < u.end) return false;
    return true;
}

uint32_t SimInstrumentState::ImageVersion(uint8_t destination) const {
    // FlashOf is not const, hence the cast; the flash is only read through the pointer.
    const SimFlash* flash = const_cast<SimInstrumentState*>(this)->FlashOf(destination);
    if (!flash || !ImageIntact(destination, 0, kWholeMemory)) return sim::kNoMarkerVersion;
    return MarkedVersion(*flash);
}

// Series 7/8 keeps the package header in a flash of its own, the others at offset 0 of the FPGA
// flash. Only the header bytes must be intact, so an unfinished bitstream further on does not hide
// the package. Without a package, info still holds what was read, so check packageInstalled before
// using it.
void SimInstrumentState::LoadPackageInfo() {
    const uint8_t destination = series78 ? isp::kDestHeader : isp::kDestFpga;
    FlashOf(destination)->Read(0, info);
    infoPosition = 0;
    packageInstalled = IsPackageHeader(info) && ImageIntact(destination, 0, isp::kFpgaHeaderBytes);
    infoCount = packageInstalled ? ReadLe32(info, sim::kComponentCountAt) : 0;
}

// The pointer refers to a member of this state and is null for an unknown destination, which
// callers must check unless they pass a known constant.
SimFlash* SimInstrumentState::FlashOf(uint8_t destination) {
    switch (destination) {
        case isp::kDestUx: return &ux;
        case isp::kDestUf: return &uf;
        case isp::kDestFpga: return &fpga;
        case isp::kDestPd: return &pd;
        case isp::kDestHeader: return &header;
        case isp::kDestPx: return &px;
        default: return nullptr;
    }
}

// Unmapped addresses read as 0.
uint32_t SimInstrumentState::ReadRegister(uint32_t address, uint64_t now, bool peek) {
    const RegisterEntry* entry = FindRegister(address);
    return entry ? entry->read(*this, now, peek) : 0;
}

// A write to an unmapped address has no effect but is still answered.
bool SimInstrumentState::WriteRegister(uint32_t address, uint32_t value, uint64_t now) {
    const RegisterEntry* entry = FindRegister(address);
    return entry ? entry->write(*this, value, now) : true;
}

// Fills the flash only; apart from the FPGA pair, the version registers get their values in Boot,
// which must therefore run afterwards.
void SimInstrumentState::PowerOn() {
    const SimInstalled& in = config.installed;
    // What a series-7/8 FPGA reports when no package header says otherwise.
    fpgaVersion = in.fpga;
    fpgaSecondVersion = in.fpgaSecond;
    ux.Load(0, MakeMarkedImage(in.ux));
    if (pdModel) pd.Load(0, MakeMarkedImage(in.pd));
    if (pxModel) px.Load(0, MakeMarkedImage(in.px));
    if (series78) {
        if (in.packageInstalled) {
            const std::vector<uint8_t> head =
                MakePackageHeader(in.packageVersion, in.roles, UnpackVersion(in.fpga), UnpackVersion(in.fpgaSecond),
                                  in.fpga & 0x030F0F, in.fpgaSecond & 0x030F0F);
            header.Load(0, head);
        }
        return;
    }
    uf.Load(0, MakeMarkedImage(in.uf));
    // The 32-bit subtraction wraps, turning the base into a flash offset: 0xFC000000 gives
    // 0x04000000. Boot computes the same offset to find the ID word.
    fpga.Load(0u - in.fpgaBase, MakeBitstreamHead(MakeIdWord(1, in.fpga, in.fpgaSecond)));
    if (in.packageInstalled) {
        // Installed components one version behind the embedded package's F 1.0.22 / N 1.9.72.
        const std::vector<uint8_t> head = MakePackageHeader(in.packageVersion, in.roles, SimTriple{1, 0, 21},
                                                            SimTriple{1, 9, 71}, 0x010006, 0x01090B);
        fpga.Load(0, head);
    }
}

void SimInstrumentState::Boot(uint64_t now) {
    // A boot is a re-enumeration that also starts the firmware afresh.
    Reenumerate();
    ++rebootCount;
    fpgaHeaderPending = false;
    fpgaBodyAddress = 0;
    // Zero means no window, since no unsigned time is below it. A fault of 3000000 us at a boot at
    // 5000000 us keeps register 0 at zero until 8000000.
    register0ZeroUntilUs =
        config.faults.register0ZeroAfterRebootUs ? now + config.faults.register0ZeroAfterRebootUs : 0;

    // The boot-time image check: an image that an unfinished operation
    // overlaps is not run (it reports 0.0.1, and no package or roles).
    fwVersion = ImageVersion(isp::kDestUx);
    ufVersion = series78 ? 0 : ImageVersion(isp::kDestUf);
    pdVersion = ImageVersion(isp::kDestPd);
    pxVersion = ImageVersion(isp::kDestPx);
    // Must come before the FPGA versions below, which use info and packageInstalled.
    LoadPackageInfo();

    if (!series78) {
        const uint64_t bitstreamAt = 0u - config.installed.fpgaBase;
        const uint32_t id = BitstreamIdWord(fpga, bitstreamAt);
        fpgaVersion = IdWordFirstVersion(id);
        fpgaSecondVersion = IdWordSecondVersion(id);
        // A zero ID word reports 0 for both versions, whatever the decoders make of it.
        if (id == 0) fpgaVersion = fpgaSecondVersion = 0;
        // Checked last, so an unfinished operation over the bitstream head overrides the ID word
        // just read.
        if (!ImageIntact(isp::kDestFpga, bitstreamAt, bitstreamAt + isp::kFpgaHeaderBytes))
            fpgaVersion = fpgaSecondVersion = sim::kNoMarkerVersion;
    } else if (!ImageIntact(isp::kDestHeader, 0, kWholeMemory)) {
        fpgaVersion = fpgaSecondVersion = sim::kNoMarkerVersion;
    } else if (packageInstalled && ReadLe32(info, sim::kHeaderWordsAt) >= sim::kPackageHeaderWords) {
        // Reads three consecutive little-endian words, at offsets 0, 4 and 8 from the given
        // position.
        const auto triple = [this](size_t at) {
            return SimTriple{static_cast<int32_t>(ReadLe32(info, at)), static_cast<int32_t>(ReadLe32(info, at + 4)),
                             static_cast<int32_t>(ReadLe32(info, at + 8))};
        };
        fpgaVersion = PackTriple(triple(sim::kPackageRecordsAt + sim::kRecordFirstAt));
        fpgaSecondVersion = PackTriple(triple(sim::kPackageRecordsAt + sim::kRecordSecondAt));
    }
}
