/*
 * Supplies starting values for simulated instruments and the form of their port names.
 * DefaultInstrumentConfig changes only what depends on the model and leaves the rest to the
 * defaults in the records.
 */
#include "sim/sim_config.h"

#include <string>

#include "base/model_names.h"

SimTiming SimTiming::ZeroLatency() {
    SimTiming timing;
    timing.transferUs = 0;
    timing.eraseBlockUs = 0;
    timing.programBytesPerSecond = 0;
    timing.finishUs = 0;
    timing.rebootUs = 0;
    timing.ispEnterUs = 0;
    return timing;
}

SimInstrumentConfig DefaultInstrumentConfig(const std::string& model, const std::string& serial) {
    SimInstrumentConfig config;
    config.model = model;
    config.serial = serial;
    SimInstalled& installed = config.installed;
    // Roles stay empty in this branch; the other branches keep the default FPGA versions and set
    // roles instead.
    if (IsSeries78Model(model)) {
        // An HDMI-group model is offered the main package only from 0.2.5 / 1.9.34 on.
        installed.fpga = 0x000205;
        installed.fpgaSecond = 0x010922;
    } else if (IsMainModel(model)) {
        installed.roles = {4, 11, 5, 8};
    } else if (IsPdModel(model)) {
        installed.roles = {9, 10};
    } else {
        installed.roles = {4, 5};
    }
    return config;
}

// Positions count from 0 and ports from 1, so position 0 gives "1-1".
std::string DefaultSimPort(size_t position) { return "1-" + std::to_string(position + 1); }

bool IsPortPath(const std::string& text) {
    // Numbers of 1 to 3 digits: bus numbers and port numbers stay below 256.
    size_t at = 0;
    // Moves past at most three digits and fails if there were none. A fourth digit is left for the
    // caller's separator test, which rejects it: "1-1234" stops at the 4.
    const auto number = [&] {
        const size_t start = at;
        while (at < text.size() && at - start < 3 && text[at] >= '0' && text[at] <= '9') ++at;
        return at > start;
    };
    if (!number() || at >= text.size() || text[at] != '-') return false;
    ++at;
    if (!number()) return false;
    while (at < text.size()) {
        if (text[at] != '.') return false;
        ++at;
        // A dot must be followed by a number, so "1-4." fails here.
        if (!number()) return false;
    }
    return true;
}
