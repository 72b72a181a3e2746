/*
 * Works out the answers doctor gives on a POSIX system about USB access, the lock folder and the
 * log settings. Instruments are found by reading sysfs, and the resulting nodes are what the USB
 * check judges, so the search has to run first. The folder and log checks look at the file system
 * themselves. Each check starts out ok and is turned to not ok by the first obstacle met, with a
 * text that names it. They only inspect: no folder is made and no permission is changed.
 */
#include "cli/bench/doctor_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/format.h"
#include "cli/bench/log_settings_report.h"
#include "devicelink/usbdriver/usb_driver.h"
#include "log/log_settings.h"

namespace {

// A file that is missing or cannot be opened gives an empty string, which callers treat as "no
// such attribute".
std::string ReadFirstLine(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

std::string ErrnoText(int error) { return std::strerror(error); }

}  // namespace

std::vector<std::string> UdevRuleFolders() {
    return {"/etc/udev/rules.d", "/usr/lib/udev/rules.d", "/lib/udev/rules.d", "/usr/local/lib/udev/rules.d"};
}

std::vector<UsbNode> FindKpxUsbNodes(const std::string& sysfsDevices, const std::string& devRoot) {
    std::vector<UsbNode> nodes;
    // sysfs writes the ids as four lower-case hex digits.
    const std::string vendor = Format("%04x", kpx::usb::kKpxVendorId);
    const std::string product = Format("%04x", kpx::usb::kKpxProductId);
    std::error_code error;
    // With the error code passed in, a folder that cannot be opened gives an iterator already at
    // its end, so a machine without sysfs yields an empty list, not an exception.
    for (const auto& entry : std::filesystem::directory_iterator(sysfsDevices, error)) {
        const std::filesystem::path dir = entry.path();
        // The folder also lists interfaces, such as 1-4:1.0, which have no idVendor file; their
        // empty line matches no id and they are passed over.
        if (ReadFirstLine(dir / "idVendor") != vendor || ReadFirstLine(dir / "idProduct") != product) continue;
        const std::string bus = ReadFirstLine(dir / "busnum");
        const std::string device = ReadFirstLine(dir / "devnum");
        // A device unplugged during the scan can lose these files between two reads; without both
        // numbers there is no path to build.
        if (bus.empty() || device.empty()) continue;
        UsbNode node;
        // The node's path pads both numbers to three digits: bus 1, device 5 gives
        // /dev/bus/usb/001/005.
        node.devicePath = Format("%s/%03d/%03d", devRoot.c_str(), std::atoi(bus.c_str()), std::atoi(device.c_str()));
        // A node that does not exist under devRoot also counts as not accessible.
        node.accessible = access(node.devicePath.c_str(), R_OK | W_OK) == 0;
        nodes.push_back(node);
    }
    return nodes;
}

DoctorCheck CheckUsbAccess(const std::vector<UsbNode>& nodes, bool ruleInstalled) {
    DoctorCheck check{"usb-access", true, ""};
    std::string denied;
    for (const UsbNode& node : nodes) {
        // One denied node is enough to fail the check, even when the other instruments can be
        // opened; the text lists just the denied ones.
        if (!node.accessible) denied += (denied.empty() ? "" : ", ") + node.devicePath;
    }
    if (nodes.empty()) {
        check.text = "no KPX instrument on the USB bus";
    } else if (denied.empty()) {
        check.text = Format("%zu instrument(s) on the USB bus, all readable and writable", nodes.size());
    } else {
        check.ok = false;
        check.text = "no permission on " + denied + ". ";
        check.text += ruleInstalled ? std::string("The udev rule ") + kUdevRuleName +
                                          " is installed: unplug and replug the instrument, or log in again "
                                          "(headless accounts: join the plugdev group)."
                                    : std::string("Install the udev rule ") + kUdevRuleName +
                                          " (package kpxupdate, or copy packaging/" + kUdevRuleName +
                                          " to /etc/udev/rules.d), run 'sudo udevadm control --reload-rules' and "
                                          "replug the instrument.";
    }
    return check;
}

DoctorCheck CheckLockFolder(const std::string& folder, const std::string& base, bool shared) {
    // The text starts as the bare folder path, and that is what a private folder that passes every
    // test below reports.
    DoctorCheck check{"lock-folder", true, folder};
    constexpr char kCannotOpen[] = ": no instrument can be opened.";
    if (folder.empty()) {
        check.ok = false;
        check.text =
            "no folder for device locks: no instrument can be opened. Set XDG_RUNTIME_DIR to a private folder of "
            "yours, or HOME to your home folder.";
        return check;
    }
    struct stat info {};
    // lstat does not follow a symbolic link, so what is judged is the entry at this path and not
    // what it points to.
    if (lstat(folder.c_str(), &info) != 0) {
        // Only "does not exist" may go on to the question whether the folder can be made; another
        // error, such as a parent that may not be searched, leaves the state unknown and fails the
        // check.
        if (errno != ENOENT) {
            check.ok = false;
            check.text = folder + ": " + ErrnoText(errno);
            return check;
        }
        // The nearest folder that exists must let this user make the rest.
        const std::filesystem::path start =
            base.empty() ? std::filesystem::path(folder).parent_path() : std::filesystem::path(base);
        std::filesystem::path existing = std::filesystem::path(folder).parent_path();
        // Climbs until a folder exists, but not above the base. With folder /run/user/1000/a/b and
        // base /run/user/1000, a missing "a" moves the climb up to the base, where it stops.
        // Without a base the start is the parent itself, so the loop does not run and a missing
        // parent fails below. The has_relative_path test ends the climb at the root when the base
        // is not above the folder.
        while (existing != start && existing.has_relative_path() && lstat(existing.c_str(), &info) != 0)
            existing = existing.parent_path();
        // Making an entry in a folder takes both write and search permission, hence the two flags.
        if (access(existing.c_str(), W_OK | X_OK) != 0) {
            check.ok = false;
            check.text = folder + " does not exist and " + existing.string() + " is not writable: " + ErrnoText(errno) +
                         kCannotOpen + " Set XDG_RUNTIME_DIR to a private folder of yours.";
        } else {
            check.text = folder + " (created on first use)";
        }
        return check;
    }
    // A link to a folder ends here too, since lstat described the link itself.
    if (!S_ISDIR(info.st_mode)) {
        check.ok = false;
        check.text = folder + " is not a folder" + kCannotOpen + " Remove it so that it can be made again.";
    } else if (info.st_uid != geteuid() && !(shared && info.st_uid == 0)) {
        // An owner other than this user is accepted in one case: a shared folder that belongs to
        // root.
        check.ok = false;
        check.text = folder + " belongs to another user" + kCannotOpen +
                     " Have it removed, or set XDG_RUNTIME_DIR to a private folder of yours.";
    } else if ((info.st_mode & S_IWOTH) != 0 ||
               ((info.st_mode & S_IWGRP) != 0 && !(shared && (info.st_mode & S_ISVTX) != 0))) {
        // Write permission for others fails in both modes. For the group it passes only on a
        // shared folder with the sticky bit, which keeps members from removing each other's files:
        // there 1770 passes and 0770 does not.
        check.ok = false;
        check.text = folder + " may be written by others" + kCannotOpen + " Run 'chmod " +
                     (shared ? "o-w,+t " : "go-w ") + folder + "'.";
    } else if (access(folder.c_str(), W_OK | X_OK) != 0) {
        // Reached with an acceptable owner and mode, for example by an account outside the group
        // of a root-owned shared folder with mode 1770.
        check.ok = false;
        check.text = folder + " is not writable: " + ErrnoText(errno) + kCannotOpen;
        // The bench's folder is its group's.
        if (shared) check.text += " Join the folder's group (sudo adduser $USER plugdev), then log in again.";
    } else if (shared && (info.st_mode & S_IRWXG) == S_IRWXG) {
        check.text = folder + " (the bench's, shared by every account in its group)";
    } else if (shared) {
        // KPX_LOCK_DIR may name a folder of one's own: its locks are seen by
        // this account's runs alone.
        check.text = folder + " (named for this bench, but private to its owner: only the owner's runs see its locks)";
    }
    return check;
}

DoctorCheck CheckLogConfig(const std::string& path, bool namedByEnvironment) {
    DoctorCheck check{"log-config", true, ""};
    // A path named by the environment skips this exit even when the file is missing, so the
    // loader's status turns it into a failed check.
    if (access(path.c_str(), F_OK) != 0 && !namedByEnvironment) {
        check.text = path + " not present: the diagnostic log is off";
        return check;
    }
    LogSettings settings;
    const LogFileResult read = LoadLogSettingsFile(path, settings);
    // Set before the switch so that every early return below carries a failed check; only Read
    // leaves the switch and has its values judged.
    check.ok = read.status == LogFileStatus::Read;
    switch (read.status) {
        case LogFileStatus::Read: break;
        case LogFileStatus::CannotOpen:
        case LogFileStatus::CannotRead: check.text = path + " cannot be read: " + ErrnoText(read.error); return check;
        case LogFileStatus::Directory:
            check.text = path + " is a directory; the diagnostic log stays off";
            return check;
        case LogFileStatus::NotARegularFile:
            check.text = path + " is not a regular file; the diagnostic log stays off";
            return check;
        case LogFileStatus::TooLarge:
            check.text =
                Format("%s is larger than %zu bytes; the diagnostic log stays off", path.c_str(), kMaxLogSettingsBytes);
            return check;
        case LogFileStatus::NotToml:
            check.text = path + " is not valid TOML; the diagnostic log stays off";
            return check;
    }
    return ReportLogSettings(path, settings);
}
