#pragma once
// An instrument's flash kept in a file between runs (KPX_SIM_STATE=DIR, or
// the profile's state_dir): one file per serial, read when the instrument
// powers on and rewritten whenever an operation starts, ends or stops, so a
// second run sees what the first installed, or left half-written.
//
// The file holds what survives a power cycle on a real instrument: the six
// flash memories and the ranges that an unfinished operation left (the boot
// check refuses to run an image they touch). It is replaced atomically (a
// temporary file in the same folder, renamed over it), so a process killed
// at any moment leaves either the old state or the new one, never a torn one.
//
// Layout (little-endian): "KPXSIMST", u32 format version 1, u32 length and
// the model name, u32 length and the serial; u32 count of unfinished ranges,
// each u8 destination, u64 begin, u64 end; u32 count of memories, each u8
// destination, u32 page count, each page u64 address and 65536 bytes.

#include <string>

struct SimInstrumentState;

// The state file of a serial in a folder. The serial's characters outside
// [A-Za-z0-9_-] are written %XX, so no serial can name another folder.
std::string SimStateFilePath(const std::string& folder, const std::string& serial);

// Writes the instrument's flash and unfinished ranges to config.stateFile.
bool SaveSimState(const SimInstrumentState& state, std::string& error);

// Replaces the instrument's flash and unfinished ranges with those of its
// state file. `found` tells whether the file existed; a missing file is not
// an error (the instrument starts as configured). A file of another model or
// serial, or one that is not a state file, is.
bool LoadSimState(SimInstrumentState& state, bool& found, std::string& error);
