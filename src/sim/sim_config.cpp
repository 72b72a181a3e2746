#include "sim/sim_config.h"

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
