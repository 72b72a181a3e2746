#pragma once
// kpxupdate doctor --bundle FILE.tar.gz: what the person at an instrument
// sends back, and nothing else from the machine. Every member lies in the
// folder kpx-support/:
//   version.txt           the program's version
//   doctor.txt            the output of `kpxupdate doctor`
//   list.txt              the output of `kpxupdate list`
//   plan-SERIAL.txt       the output of a read-only `kpxupdate plan` of each ready instrument
//   plan-SERIAL.kpxusb    the USB recording of that plan (KPX_USB_RECORD)
//   history.jsonl         the last entries of the update history, when there is one
//   log-config.toml       the log configuration file, when there is one
// The commands run as child processes of this program, each with its own
// arguments, never through a shell.

#include <string>

#include "cli/options/cli_options.h"

namespace kpx::bundle {
constexpr char kFolder[] = "kpx-support";
constexpr size_t kHistoryEntries = 50;
// A log configuration is a few lines; a larger file is not one.
constexpr size_t kLogConfigMaxBytes = 64 * 1024;
}  // namespace kpx::bundle

// A serial as part of a member name: every character outside
// [A-Za-z0-9_-] escaped as %XX, so an instrument cannot name another path.
std::string BundleNamePart(const std::string& serial);

// The last count lines of text (a last line without its newline counts).
std::string LastLines(const std::string& text, size_t count);

int RunSupportBundle(const CliOptions& options);
