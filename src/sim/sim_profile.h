#pragma once
// KPX_SIMULATOR: an inline list "MODEL[@SERIAL][,MODEL[@SERIAL]...]" or the
// path of a TOML profile. A profile (see src/sim/profiles/*.toml):
//
//   time = "virtual"                # optional: the whole process on virtual time
//   state_dir = "state"             # optional: flash kept between runs (KPX_SIM_STATE overrides)
//   [[instrument]]
//   model = "KPX-630"               # required
//   serial = "A1B2C3D4"             # default SIM0000n (n = position)
//   data_endpoints = true           # endpoints 0x03/0x83
//   roles = [4, 11, 5, 8]           # installed roles (default: the model's)
//   [instrument.versions]           # "M.m.p" or a packed integer
//   ux = "2.2.0"  uf = "1.3.3"  fpga = "1.1.2"  fpga_second = "1.4.2"
//   pd = "0.0.14"  px = "0.0.1"  package = "0.21.105"
//   package_installed = true  fpga_base = 0xFC000000
//   [instrument.timing]             # preset = "zero" | "realistic", then overrides
//   preset = "realistic"  transfer_us = 100  erase_block_ms = 160
//   program_bytes_per_second = 2000000  finish_ms = 2  reboot_ms = 1500
//   isp_enter_ms = 200  leave_isp_drop_ms = 10  fifo_bytes = 4096
//   [instrument.faults]
//   fail_transfers = { after_requests = 10, for_ms = 3000 }
//   stale_replies = { after_requests = 0, count = 2, address = 0x14, tns_age = 1 }
//   short_replies = { count = 1, bytes = 12 }        # count = "forever" also
//   wrong_tag = { count = 1, tag = 0x0B4B4E0B }
//   wrong_address = { count = 1 }
//   fifo_over_announce = { count = 1, words = 4 }
//   isp_sts_write_refused = true    echo_mismatch = true
//   error = { at = "start"|"erase"|"data"|"completion", code = 3, block = 0, after_bytes = 0 }
//   stall_erase_at_block = 5        fifo_never_drains = true
//   complete_early_after_bytes = 4096
//   not_back_after_reboot = true    register0_zero_after_reboot_ms = 3000
//
// Unknown keys, wrong types and values out of range are errors naming the
// file, the line and the key; nothing is half-applied.

#include <string>
#include <string_view>
#include <vector>

#include "sim/sim_config.h"

struct SimProfile {
    bool virtualTime = false;
    // state_dir: where the instruments keep their flash between runs (see
    // sim_state_file.h); relative to the profile's folder. Empty: nowhere.
    std::string stateDir;
    std::vector<SimInstrumentConfig> instruments;
};

// Inline list: each item a model name, optionally "@" and a serial.
bool ParseSimulatorList(std::string_view text, SimProfile& profile, std::string& error);
// A TOML profile given as text; sourceName names it in error messages.
bool ParseSimProfileText(std::string_view text, const std::string& sourceName, SimProfile& profile, std::string& error);
bool LoadSimProfile(const std::string& path, SimProfile& profile, std::string& error);
// The value of KPX_SIMULATOR: a path when it ends in ".toml" or contains a
// '/', else an inline list.
bool LoadSimulatorSetting(const std::string& value, SimProfile& profile, std::string& error);

// Gives every instrument of the profile its state file in `folder` (empty:
// none), as KPX_SIM_STATE or the profile's state_dir asks.
void UseStateFolder(SimProfile& profile, const std::string& folder);
