#pragma once
// The checks of `kpxupdate doctor`: each says whether one thing that stands
// between the user and an instrument is in the way, and what to do about it.

#include <string>
#include <vector>

struct DoctorCheck {
    std::string name;  // "bus", "instruments", "usb-access", "lock-folder", "log-config", "header-files"
    bool ok = true;
    std::string text;  // what was found, and when not ok what to do
};

// The instruments' udev rule as the package installs it, and where else an
// administrator may have put a copy.
constexpr char kUdevRuleName[] = "70-kpx-instruments.rules";
std::vector<std::string> UdevRuleFolders();

// A KPX instrument as the kernel lists it in sysfs.
struct UsbNode {
    std::string devicePath;   // /dev/bus/usb/BBB/DDD
    bool accessible = false;  // this user may read and write it
};

// The instruments (7e5d:0300) under sysfsDevices (/sys/bus/usb/devices), with
// their device nodes under devRoot (/dev/bus/usb).
std::vector<UsbNode> FindKpxUsbNodes(const std::string& sysfsDevices, const std::string& devRoot);

DoctorCheck CheckUsbAccess(const std::vector<UsbNode>& nodes, bool ruleInstalled);

// The lock folder must be (or be creatable as) a folder of this user that no
// one else may write to; otherwise no instrument can be opened. base: the
// folder that must already exist, below which missing folders are made
// (empty: the lock folder's parent). An empty folder: there is no place for
// one.
DoctorCheck CheckLockFolder(const std::string& folder, const std::string& base = {}, bool shared = false);

// A missing default file is fine (the log is off); a file that is named by
// KPX_LOG_CONFIG but missing, and any that is unreadable, not a regular file,
// too large or not TOML, is not: the check says which.
DoctorCheck CheckLogConfig(const std::string& path, bool namedByEnvironment);
