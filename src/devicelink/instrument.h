#pragma once
// An instrument as one value from discovery on: its serial, its model, where
// it sits and whether another program holds it, made once from the device's
// own fields. Every layer above takes this value; the label "NAME [SERIAL]"
// is printed for people, never read back.

#include <optional>
#include <string>
#include <vector>

#include "base/model_names.h"

struct Instrument {
    std::string serial{};  // the device id of its interface path, upper case (8 characters)
    std::string model{};   // the name the driver reports ("KPX-630"); empty for one another program holds
    std::string port{};    // the physical port ("1-4.2") where the bus can tell; else empty
    bool inUse = false;  // another program holds it
    // With inUse: the lock file could not be opened, and why (its owner and
    // mode); empty when another program holds the lock.
    std::string lockProblem{};

    bool Series78() const { return IsSeries78Model(model); }
    ModelGroup Group() const { return ModelGroupOf(model); }
    // "%s [%s]": the model, or "< in use >" for one another program holds,
    // and the serial.
    std::string Label() const;
};

// The attached instruments in the bus's order, each marked when another
// program holds it (EnumerateDevices), with its port.
std::vector<Instrument> DiscoverInstruments();

// The attached instrument with that serial, named by the driver, without
// testing any instrument's lock: for a process that was handed the serial
// by its parent while siblings open theirs. Nothing when none is attached.
std::optional<Instrument> FindInstrument(const std::string& serial);
