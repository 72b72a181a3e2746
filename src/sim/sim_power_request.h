#pragma once
// A power cycle of a simulated instrument asked for from outside the
// process that simulates it, as a bench's switchable hub or relay cycles a
// real one: a request file beside the instrument's state file holds a
// counter that each request raises. Every process simulating that serial
// watches the file and power-cycles its instrument when the counter moves,
// so several processes that each simulate the whole bench all see the
// power go off and on.

#include <cstdint>
#include <string>

#include "base/file_identity.h"

// "<folder>/<serial>.power", the serial escaped as in its state file name.
std::string SimPowerRequestPath(const std::string& folder, const std::string& serial);

// Raises the counter (a temporary file renamed over the old one, so a
// watcher never reads half a number). False with the reason.
bool RequestSimPowerCycle(const std::string& folder, const std::string& serial, std::string& error);

// What one instrument has seen of its request file.
class SimPowerWatch {
public:
    // Watches the request file beside that state file; the requests made
    // before now are history, not power cycles.
    void Start(const std::string& stateFile);
    // True once for each new request since the file was last looked at. It
    // is looked at once per kLookEveryUs of the instrument's clock at most:
    // a request takes effect within a millisecond, as a relay's would,
    // instead of a file system call at every transfer, which cost more than
    // the simulated job itself.
    bool NewRequest(uint64_t nowUs);

    static constexpr uint64_t kLookEveryUs = 1000;

private:
    bool LookAtFile();

    std::string path_;
    uint64_t lookedAtUs_ = 0;
    // The file's identity when last read: a stat that shows the same one
    // needs no read.
    FileIdentity identity_;
    uint64_t counter_ = 0;
};
