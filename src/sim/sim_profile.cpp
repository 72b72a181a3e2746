/*
 * Turns a simulator setting into a SimProfile, either from a short list of models or from a TOML
 * file. LoadSimulatorSetting picks the form; a file goes through LoadSimProfile and
 * ParseSimProfileText to ProfileReader, which walks the tables and checks each value. Both forms
 * fill a local profile and hand it over only on success, so a failed parse leaves the caller's
 * profile as it was. State files are a separate step: parsing notes the folder, and UseStateFolder
 * gives each instrument its path.
 */
#include "sim/sim_profile.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include <toml++/toml.h>

#include "base/diagnostic_file.h"
#include "base/file_access.h"
#include "base/format.h"
#include "base/model_names.h"
#include "sim/sim_firmware.h"
#include "sim/sim_state_file.h"

using namespace kpx;

namespace {

constexpr size_t kMaxModelChars = 64;  // the name request's buffer holds 64 and a zero
constexpr size_t kMaxRoles = 20;

// Position 0 gives "SIM00001": eight characters and no lower-case letters, so the defaults satisfy
// the serial rule below for positions up to 99998.
std::string DefaultSerial(size_t position) { return Format("SIM%05zu", position + 1); }

// Printable ASCII without the characters that would split an interface path
// ('#', '\') or an inline list (',', '@').
bool IsAcceptableName(std::string_view text, size_t maxChars) {
    if (text.empty() || text.size() > maxChars) return false;
    for (const char c : text) {
        // Bytes above ASCII are refused whether char is signed or not: as negative values they
        // fall below the blank, as positive ones they lie above '~'.
        if (c <= ' ' || c > '~' || c == '#' || c == '\\' || c == ',' || c == '@') return false;
    }
    return true;
}

// A host lists an instrument under the first eight characters of its serial,
// upper-cased, and reopens it by the whole serial as the device reports it:
// only a serial of exactly eight characters without lower-case letters is
// the same both ways. Any other could be listed but never opened again after
// a restart, so it is refused here rather than simulated.
constexpr size_t kSerialChars = 8;
// Shown to the user by both parsers, so it has to be kept in step with IsReopenableSerial and
// IsAcceptableName.
constexpr char kSerialRule[] = "8 printable characters without lower-case letters, blanks, #, \\, , or @";

// A model in a profile is whatever a device could report in its product
// string: control characters, markup and other scripts included, so that
// the simulator can stand in for a hostile or broken instrument. It never
// reaches an interface path; only the zero the name request ends with is
// out, and the buffer's length.
bool IsReportableModel(std::string_view text) {
    // The length counts bytes, not characters, so a name in another script reaches the limit
    // sooner.
    return !text.empty() && text.size() <= kMaxModelChars && text.find('\0') == std::string_view::npos;
}

bool IsReopenableSerial(std::string_view text) {
    if (text.size() != kSerialChars || !IsAcceptableName(text, kSerialChars)) return false;
    for (const char c : text) {
        if (c >= 'a' && c <= 'z') return false;
    }
    return true;
}

// Reads a parsed TOML tree into the configuration structures. The value readers return nothing
// both for an absent key and for a bad one, and only failed_ tells the two apart; check it before
// treating a missing value as optional or required. Reading may go on after an error, since the
// first message is kept and the half-filled result is thrown away by ParseSimProfileText.
class ProfileReader {
public:
    ProfileReader(const std::string& file, std::string& error) : file_(file), error_(error) {}

    bool Failed() const { return failed_; }

    // Only the first problem is kept, so later failures that follow from it cannot replace the
    // useful message. The node supplies the line number and the key is just text, which lets a
    // missing key be reported at the table that should hold it. The key is printed with an
    // explicit length because a string_view need not end in a zero.
    void Fail(const toml::node& node, std::string_view key, const std::string& problem) {
        if (failed_) return;
        failed_ = true;
        error_ = Format("%s:%u: %.*s: %s", file_.c_str(), static_cast<unsigned>(node.source().begin.line),
                        static_cast<int>(key.size()), key.data(), problem.c_str());
    }

    // Every key of the table must be one of the known ones.
    void CheckKeys(const toml::table& table, std::string_view path, std::initializer_list<std::string_view> known) {
        // A misspelt key would otherwise be ignored and leave a default in force unnoticed. A new
        // key has to be added to the list at the call as well as to the code that reads it.
        for (const auto& [key, node] : table) {
            bool found = false;
            for (const std::string_view k : known) found = found || key.str() == k;
            if (!found) Fail(node, Join(path, key.str()), "unknown key");
        }
    }

    static std::string Join(std::string_view path, std::string_view key) {
        // "faults" and "error" give "faults.error"; at the root or in an instrument table the path
        // is empty and the key stands alone.
        return path.empty() ? std::string(key) : std::string(path) + "." + std::string(key);
    }

    std::optional<int64_t> Integer(const toml::table& table, std::string_view path, std::string_view key, int64_t min,
                                   int64_t max) {
        const toml::node* node = table.get(key);
        if (!node) return std::nullopt;
        const auto value = node->value<int64_t>();
        // The type is tested as well as the value because toml++ converts in value(): a float such
        // as 2.0 would otherwise pass as the integer 2.
        if (!node->is_integer() || !value) {
            Fail(*node, Join(path, key), "must be an integer");
            return std::nullopt;
        }
        // Both bounds are inclusive. Callers narrow the result with plain casts, so the range
        // given here is what keeps those casts from losing bits.
        if (*value < min || *value > max) {
            Fail(*node, Join(path, key),
                 Format("must be between %lld and %lld", static_cast<long long>(min), static_cast<long long>(max)));
            return std::nullopt;
        }
        return value;
    }

    std::optional<bool> Boolean(const toml::table& table, std::string_view path, std::string_view key) {
        const toml::node* node = table.get(key);
        if (!node) return std::nullopt;
        // Checked by type for the same reason as integers: value() would turn the number 1 into
        // true.
        if (!node->is_boolean()) {
            Fail(*node, Join(path, key), "must be true or false");
            return std::nullopt;
        }
        return node->value<bool>();
    }

    std::optional<std::string> Text(const toml::table& table, std::string_view path, std::string_view key) {
        const toml::node* node = table.get(key);
        if (!node) return std::nullopt;
        if (!node->is_string()) {
            Fail(*node, Join(path, key), "must be a string");
            return std::nullopt;
        }
        return node->value<std::string>();
    }

    // "M.m.p" with parts 0..255, or a packed integer.
    std::optional<uint32_t> Version(const toml::table& table, std::string_view path, std::string_view key) {
        const toml::node* node = table.get(key);
        if (!node) return std::nullopt;
        // An integer is taken as already packed and may use all 32 bits; the limit of 255 for each
        // part applies to the text form only.
        if (node->is_integer()) return Integer(table, path, key, 0, 0xFFFFFFFF);
        const auto text = node->value<std::string>();
        unsigned major = 0, minor = 0, patch = 0;
        char extra = 0;
        // The trailing %c catches leftovers: "1.2.3" converts three fields and passes, "1.2.3b"
        // converts four and "1.2" only two, so both are refused. A value that is not a string
        // leaves text empty and is caught before sscanf would read it.
        if (!text || std::sscanf(text->c_str(), "%u.%u.%u%c", &major, &minor, &patch, &extra) != 3 || major > 255 ||
            minor > 255 || patch > 255) {
            Fail(*node, Join(path, key), "must be a version \"M.m.p\" (0..255 each) or a packed integer");
            return std::nullopt;
        }
        // One byte for each part: "2.10.5" becomes 0x020A05.
        return major << 16 | minor << 8 | patch;
    }

    std::optional<uint64_t> Milliseconds(const toml::table& table, std::string_view path, std::string_view key) {
        // Accepts up to 24 hours and returns microseconds, the unit of the simulator's clock: 250
        // in the profile becomes 250000.
        const auto ms = Integer(table, path, key, 0, int64_t{24} * 3600 * 1000);
        return ms ? std::optional<uint64_t>(static_cast<uint64_t>(*ms) * 1000) : std::nullopt;
    }

    // Null means absent or not a table; the second case has already been reported, so callers can
    // simply skip the section.
    const toml::table* SubTable(const toml::table& table, std::string_view path, std::string_view key) {
        const toml::node* node = table.get(key);
        if (!node) return nullptr;
        if (!node->is_table()) {
            Fail(*node, Join(path, key), "must be a table");
            return nullptr;
        }
        return node->as_table();
    }

    // Reads one counted fault. The optional extra key is a value that belongs to this fault alone,
    // and it is accepted as a key only when the caller passes a place to store it. Keys left out
    // keep what the trigger and the extra value held before.
    void Trigger(const toml::table& faults, std::string_view key, SimFaultTrigger& trigger,
                 std::string_view extraKey = {}, uint32_t* extra = nullptr, int64_t extraMin = 0,
                 int64_t extraMax = 0) {
        const toml::table* table = SubTable(faults, "faults", key);
        if (!table) return;
        const std::string path = Join("faults", key);
        if (extra) {
            CheckKeys(*table, path, {"after_requests", "count", "address", extraKey});
        } else {
            CheckKeys(*table, path, {"after_requests", "count", "address"});
        }
        // Naming the table is enough to arm the fault for one use; count only changes how often.
        trigger.count = 1;
        if (const auto v = Integer(*table, path, "after_requests", 0, 0xFFFFFFFF)) trigger.afterRequests = uint32_t(*v);
        if (const toml::node* count = table->get("count")) {
            // The word is tried first because Integer would report any string as an error.
            if (count->value<std::string>() == "forever") {
                trigger.count = sim::kSimForever;
            } else if (const auto v = Integer(*table, path, "count", 1, 0xFFFFFFFE)) {
                trigger.count = uint32_t(*v);
            } else if (!failed_) {
                Fail(*count, Join(path, "count"), "must be a positive integer or \"forever\"");
            }
        }
        if (const auto v = Integer(*table, path, "address", 0, 0xFFFFFFFF)) trigger.address = *v;
        if (extra) {
            if (const auto v = Integer(*table, path, extraKey, extraMin, extraMax)) *extra = uint32_t(*v);
        }
    }

    void Versions(const toml::table& table, SimInstrumentConfig& config) {
        const std::string path = "versions";
        // Keys that are left out keep the values the default configuration for the model put
        // there.
        CheckKeys(table, path,
                  {"ux", "uf", "fpga", "fpga_second", "pd", "px", "package", "package_installed", "fpga_base"});
        SimInstalled& in = config.installed;
        if (const auto v = Version(table, path, "ux")) in.ux = *v;
        if (const auto v = Version(table, path, "uf")) in.uf = *v;
        if (const auto v = Version(table, path, "fpga")) in.fpga = *v;
        if (const auto v = Version(table, path, "fpga_second")) in.fpgaSecond = *v;
        if (const auto v = Version(table, path, "pd")) in.pd = *v;
        if (const auto v = Version(table, path, "px")) in.px = *v;
        if (const auto v = Version(table, path, "package")) in.packageVersion = *v;
        if (const auto v = Boolean(table, path, "package_installed")) in.packageInstalled = *v;
        if (const auto v = Integer(table, path, "fpga_base", 0, 0xFFFFFFFF)) in.fpgaBase = uint32_t(*v);
    }

    void Timing(const toml::table& table, SimTiming& timing) {
        const std::string path = "timing";
        CheckKeys(table, path,
                  {"preset", "transfer_us", "erase_block_ms", "program_bytes_per_second", "finish_ms", "reboot_ms",
                   "isp_enter_ms", "leave_isp_drop_ms", "fifo_bytes"});
        // The preset has to be read before the other keys because it replaces the whole structure.
        // With preset "zero" and finish_ms = 5, finishing takes 5000 us and the rest stays at zero
        // latency; in the opposite order the 5 ms would be lost.
        if (const auto preset = Text(table, path, "preset")) {
            if (*preset == "zero") {
                timing = SimTiming::ZeroLatency();
            } else if (*preset == "realistic") {
                timing = SimTiming{};
            } else {
                Fail(*table.get("preset"), "timing.preset", "must be \"zero\" or \"realistic\"");
            }
        }
        if (const auto v = Integer(table, path, "transfer_us", 0, 10'000'000)) timing.transferUs = uint64_t(*v);
        if (const auto v = Milliseconds(table, path, "erase_block_ms")) timing.eraseBlockUs = *v;
        // Zero is allowed and means that programming takes no time, which Drain in sim_isp.cpp
        // handles as its own case.
        if (const auto v = Integer(table, path, "program_bytes_per_second", 0, int64_t{1} << 40)) {
            timing.programBytesPerSecond = uint64_t(*v);
        }
        if (const auto v = Milliseconds(table, path, "finish_ms")) timing.finishUs = *v;
        if (const auto v = Milliseconds(table, path, "reboot_ms")) timing.rebootUs = *v;
        if (const auto v = Milliseconds(table, path, "isp_enter_ms")) timing.ispEnterUs = *v;
        if (const auto v = Milliseconds(table, path, "leave_isp_drop_ms")) timing.leaveIspDropUs = *v;
        if (const auto v = Integer(table, path, "fifo_bytes", 4, 65536)) {
            // The FIFO is counted in 32-bit words: TakeFifoData returns the accepted bytes divided
            // by 4, so a capacity of 6 bytes could accept part of a word that the result does not
            // show.
            if (*v % 4 != 0) {
                Fail(*table.get("fifo_bytes"), "timing.fifo_bytes", "must be a multiple of 4");
            } else {
                timing.fifoBytes = uint32_t(*v);
            }
        }
    }

    // Keys that are absent leave their fault as the default configuration has it. The faults are
    // independent settings and several can be given together; how they combine is decided where
    // the simulator applies them.
    void Faults(const toml::table& table, SimFaults& faults) {
        const std::string path = "faults";
        CheckKeys(
            table, path,
            {"fail_transfers", "stale_replies", "short_replies", "wrong_tag", "wrong_address", "fifo_over_announce",
             "isp_sts_write_refused", "echo_mismatch", "error", "stall_erase_at_block", "fifo_never_drains",
             "complete_early_after_bytes", "not_back_after_reboot", "port_cycle_refused", "register0_zero_after_reboot_ms"});
        if (const toml::table* fail = SubTable(table, path, "fail_transfers")) {
            CheckKeys(*fail, "faults.fail_transfers", {"after_requests", "for_ms"});
            if (const auto v = Integer(*fail, "faults.fail_transfers", "after_requests", 0, 0xFFFFFFFF)) {
                faults.failAfterRequests = uint32_t(*v);
            }
            const auto forUs = Milliseconds(*fail, "faults.fail_transfers", "for_ms");
            // The test of failed_ separates a missing duration from one that was present but wrong
            // and has already been reported.
            if (!forUs && !failed_) Fail(*fail, "faults.fail_transfers.for_ms", "is required");
            faults.failForUs = forUs.value_or(0);
        }
        // The last two numbers are the range of the extra key. An age of 0 or an announcement of 0
        // extra words is refused, while a short reply may be cut to 0 bytes.
        Trigger(table, "stale_replies", faults.staleReplies, "tns_age", &faults.staleTnsAge, 1, 0xFFFFFFFF);
        Trigger(table, "short_replies", faults.shortReplies, "bytes", &faults.shortReplyBytes, 0, 4095);
        Trigger(table, "wrong_tag", faults.wrongTag, "tag", &faults.wrongTagValue, 0, 0xFFFFFFFF);
        Trigger(table, "wrong_address", faults.wrongAddress);
        Trigger(table, "fifo_over_announce", faults.fifoOverAnnounce, "words", &faults.overAnnounceWords, 1, 4096);
        if (const auto v = Boolean(table, path, "isp_sts_write_refused")) faults.ispStsWriteRefused = *v;
        if (const auto v = Boolean(table, path, "echo_mismatch")) faults.echoMismatch = *v;
        // Only "at" is required. The block is used for an erase error and after_bytes for a data
        // error; for the other points they are accepted and have no effect on the operation.
        if (const toml::table* error = SubTable(table, path, "error")) {
            const std::string errorPath = "faults.error";
            CheckKeys(*error, errorPath, {"at", "code", "block", "after_bytes"});
            const auto at = Text(*error, errorPath, "at");
            if (!at) {
                if (!failed_) Fail(*error, "faults.error.at", "is required");
            } else if (*at == "start") {
                faults.errorAt = SimErrorPoint::Start;
            } else if (*at == "erase") {
                faults.errorAt = SimErrorPoint::Erase;
            } else if (*at == "data") {
                faults.errorAt = SimErrorPoint::Data;
            } else if (*at == "completion") {
                faults.errorAt = SimErrorPoint::Completion;
            } else {
                Fail(*error->get("at"), "faults.error.at", "must be \"start\", \"erase\", \"data\" or \"completion\"");
            }
            // Limited to what the 8-bit error code can hold, and 0 is refused.
            if (const auto v = Integer(*error, errorPath, "code", 1, 255)) faults.errorCode = uint8_t(*v);
            if (const auto v = Integer(*error, errorPath, "block", 0, 0xFFFFFFFF)) faults.errorBlock = uint32_t(*v);
            if (const auto v = Integer(*error, errorPath, "after_bytes", 0, 0xFFFFFFFF)) {
                faults.errorAfterBytes = uint32_t(*v);
            }
        }
        // Zero is a real setting that stops the erase before its first block, so "no stall" is
        // expressed by a negative value and is had by leaving the key out.
        if (const auto v = Integer(table, path, "stall_erase_at_block", 0, 0xFFFFFFFF)) faults.stallEraseAtBlock = *v;
        if (const auto v = Boolean(table, path, "fifo_never_drains")) faults.fifoNeverDrains = *v;
        // Here too zero is meaningful: a non-empty operation then reports itself complete as soon
        // as its erase is done.
        if (const auto v = Integer(table, path, "complete_early_after_bytes", 0, 0xFFFFFFFF)) {
            faults.completeEarlyAfterBytes = *v;
        }
        if (const auto v = Boolean(table, path, "not_back_after_reboot")) faults.notBackAfterReboot = *v;
        if (const auto v = Boolean(table, path, "port_cycle_refused")) faults.portCycleRefused = *v;
        if (const auto v = Milliseconds(table, path, "register0_zero_after_reboot_ms")) {
            faults.register0ZeroAfterRebootUs = *v;
        }
    }

    // Fills one instrument in a fixed order: model and serial, then the defaults that depend on
    // them, then the keys that override those defaults, and last a check across the finished
    // configuration. The position in the list supplies the default serial and port.
    void Instrument(const toml::table& table, size_t position, SimInstrumentConfig& config) {
        CheckKeys(table, "",
                  {"model", "serial", "data_endpoints", "port", "reboot_on_power_cycle_only", "roles", "versions",
                   "timing", "faults"});
        const auto model = Text(table, "", "model");
        // Stops on an unknown key or a model of the wrong type before the next line would call it
        // missing.
        if (failed_) return;
        if (!model) return Fail(table, "model", "is required");
        if (!IsReportableModel(*model)) {
            return Fail(*table.get("model"), "model", "must be 1 to 64 bytes without a zero byte");
        }
        std::string serial = DefaultSerial(position);
        if (const auto text = Text(table, "", "serial")) {
            if (!IsReopenableSerial(*text)) {
                return Fail(*table.get("serial"), "serial", std::string("must be ") + kSerialRule);
            }
            serial = *text;
        }
        // Replaces the whole configuration, so anything set in it before this line would be lost.
        config = DefaultInstrumentConfig(*model, serial);
        if (const auto v = Boolean(table, "", "data_endpoints")) config.dataEndpoints = *v;
        // Set from the position first and overridden below, so that instruments without a port key
        // get one that follows their place in the list.
        config.port = DefaultSimPort(position);
        if (const auto text = Text(table, "", "port")) {
            if (!IsPortPath(*text))
                return Fail(*table.get("port"), "port", "must be a port path as sysfs names it, e.g. \"1-4.2\"");
            config.port = *text;
        }
        if (const auto v = Boolean(table, "", "reboot_on_power_cycle_only")) config.rebootOnPowerCycleOnly = *v;
        if (const toml::node* roles = table.get("roles")) {
            const toml::array* array = roles->as_array();
            if (!array || array->size() > kMaxRoles)
                return Fail(*roles, "roles", "must be a list of at most 20 role codes");
            // A given list replaces the default roles instead of adding to them; an empty list
            // leaves the instrument with none.
            config.installed.roles.clear();
            for (const toml::node& role : *array) {
                const auto code = role.value<int64_t>();
                // The checks run from left to right, so the value is read only when there is one.
                // A float like 3.0 is refused by its type even though toml++ could convert it.
                if (!role.is_integer() || !code || *code < 0 || *code > 15) {
                    return Fail(role, "roles", "role codes are integers 0..15");
                }
                config.installed.roles.push_back(uint32_t(*code));
            }
        }
        // The sections refine the defaults in place. An error in one does not stop the others from
        // being read, but the first message stays and the test after them ends the work.
        if (const toml::table* versions = SubTable(table, "", "versions")) Versions(*versions, config);
        if (const toml::table* timing = SubTable(table, "", "timing")) Timing(*timing, config.timing);
        if (const toml::table* faults = SubTable(table, "", "faults")) Faults(*faults, config.faults);
        if (failed_) return;
        // Series 6 reports its FPGA versions through the bitstream's id word.
        if (!IsSeries78Model(config.model) &&
            (!FitsShortVersion(config.installed.fpga) || !FitsShortVersion(config.installed.fpgaSecond))) {
            // The check covers the final values, including defaults, so the profile may have no
            // versions table to point at; the message then takes its line from the instrument
            // table. The cast gives both branches of the conditional the common type it needs.
            const toml::table* versions = SubTable(table, "", "versions");
            Fail(versions ? *static_cast<const toml::node*>(versions) : table, "versions.fpga",
                 "a series-6 FPGA version must fit the id word (major 0..3, minor and patch 0..15)");
        }
    }

    // Reads the root of the profile. Settings for the whole bench come first, then the instruments
    // in file order, which is also what their default serials and ports are numbered by.
    void Profile(const toml::table& root, SimProfile& profile) {
        CheckKeys(root, "", {"time", "state_dir", "instrument"});
        if (const auto folder = Text(root, "", "state_dir")) {
            // An empty string would be indistinguishable from no state folder at all, so it is
            // refused instead of silently running without state.
            if (folder->empty()) return Fail(*root.get("state_dir"), "state_dir", "must name a folder");
            profile.stateDir = *folder;
        }
        if (const auto time = Text(root, "", "time")) {
            if (*time == "virtual") {
                // "real" is accepted below without an assignment, because it leaves the profile's
                // default in place.
                profile.virtualTime = true;
            } else if (*time != "real") {
                Fail(*root.get("time"), "time", "must be \"virtual\" or \"real\"");
            }
        }
        const toml::node* list = root.get("instrument");
        if (failed_) return;
        if (!list) return Fail(root, "instrument", "at least one [[instrument]] is required");
        const toml::array* array = list->as_array();
        // Requiring tables throughout is what allows the loop below to dereference as_table() for
        // each element without a test.
        if (!array || array->empty() || !array->is_array_of_tables()) {
            return Fail(*list, "instrument", "must be a list of tables ([[instrument]])");
        }
        std::set<std::string> serials;
        std::set<std::string> ports;
        for (size_t i = 0; i < array->size() && !failed_; ++i) {
            SimInstrumentConfig config;
            Instrument(*array->get(i)->as_table(), i, config);
            if (failed_) return;
            // Compares the resolved serials, so a default can clash with an explicit one: if the
            // first instrument has no serial and the second asks for "SIM00001", the second is
            // refused. The line reported is that of the later instrument.
            if (!serials.insert(config.serial).second) {
                return Fail(*array->get(i), "serial", "is used by an earlier instrument");
            }
            // Two instruments cannot sit in one port.
            if (!ports.insert(config.port).second)
                return Fail(*array->get(i), "port", "is used by an earlier instrument");
            profile.instruments.push_back(std::move(config));
        }
    }

private:
    // Both strings belong to the caller and have to outlive the reader; the message is written
    // straight into the caller's error.
    const std::string& file_;
    std::string& error_;
    bool failed_ = false;
};

}  // namespace

// Reads "MODEL,MODEL@SERIAL" and so on. Model names are held to a stricter rule than in a profile,
// because commas and @ separate the parts here. The instruments otherwise get the defaults for
// their model.
bool ParseSimulatorList(std::string_view text, SimProfile& profile, std::string& error) {
    SimProfile parsed;
    std::set<std::string> serials;
    size_t start = 0;
    // The comparison includes the end of the text, so an empty text and one with a trailing comma
    // each yield an empty last item, which is refused as a missing model. For "A,B" the start goes
    // 0, 2, 4 and the loop ends at 4, past the size of 3.
    for (size_t item = 0; start <= text.size(); ++item) {
        // Without a further comma, find returns npos and min turns it into the end of the text,
        // which also keeps start from overflowing below.
        const size_t comma = std::min(text.find(',', start), text.size());
        std::string_view entry = text.substr(start, comma - start);
        while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
        while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
        const size_t at = entry.find('@');
        const std::string_view model = entry.substr(0, at);
        // No @ means a default serial, whereas "MODEL@" asks for an empty one and fails the serial
        // check. Blanks are trimmed only around the whole item, so one beside the @ is refused.
        const std::string serial =
            at == std::string_view::npos ? DefaultSerial(item) : std::string(entry.substr(at + 1));
        if (!IsAcceptableName(model, kMaxModelChars)) {
            error = Format("KPX_SIMULATOR: item %zu \"%.*s\": expected MODEL or MODEL@SERIAL", item + 1,
                           static_cast<int>(entry.size()), entry.data());
            return false;
        }
        if (!IsReopenableSerial(serial)) {
            error = Format("KPX_SIMULATOR: item %zu: the serial must be %s", item + 1, kSerialRule);
            return false;
        }
        // Defaults take part as well: in "A,B@SIM00001" the second item clashes with the serial
        // given to the first.
        if (!serials.insert(serial).second) {
            error = Format("KPX_SIMULATOR: item %zu: serial %s is used twice", item + 1, serial.c_str());
            return false;
        }
        parsed.instruments.push_back(DefaultInstrumentConfig(std::string(model), serial));
        parsed.instruments.back().port = DefaultSimPort(item);
        start = comma + 1;
    }
    profile = std::move(parsed);
    return true;
}

// The source name is used only in messages, so text that does not come from a file can be parsed
// too. A relative state folder is returned as written; LoadSimProfile resolves it.
bool ParseSimProfileText(std::string_view text, const std::string& sourceName, SimProfile& profile,
                         std::string& error) {
    toml::table root;
#if TOML_EXCEPTIONS
    // toml++ reports a syntax error by exception or through its result, depending on how it is
    // built. Both branches produce the same message and leave the parsed table in root.
    try {
        root = toml::parse(text, sourceName);
    } catch (const toml::parse_error& failure) {
        error = Format("%s:%u: %.*s", sourceName.c_str(), static_cast<unsigned>(failure.source().begin.line),
                       static_cast<int>(failure.description().size()), failure.description().data());
        return false;
    }
#else
    toml::parse_result result = toml::parse(text, sourceName);
    if (!result) {
        const toml::parse_error& failure = result.error();
        error = Format("%s:%u: %.*s", sourceName.c_str(), static_cast<unsigned>(failure.source().begin.line),
                       static_cast<int>(failure.description().size()), failure.description().data());
        return false;
    }
    root = std::move(result).table();
#endif
    SimProfile parsed;
    // From here errors concern the meaning of the values, not the syntax, and the reader writes
    // them to error itself.
    ProfileReader reader(sourceName, error);
    reader.Profile(root, parsed);
    if (reader.Failed()) return false;
    profile = std::move(parsed);
    return true;
}

bool LoadSimProfile(const std::string& path, SimProfile& profile, std::string& error) {
    // A missing file keeps its own message below.
    if (std::string reason; !CheckDiagnosticInput(path, reason) && std::filesystem::exists(FileSystemPath(path))) {
        // Reached only for a path that exists but fails the input check, so that a plain missing
        // file falls through to the open below.
        error = Format("the simulator profile %s %s", path.c_str(), reason.c_str());
        return false;
    }
    // Opened in binary so that the parser sees the bytes as they are in the file, without line-end
    // translation.
    std::ifstream file(FileSystemPath(path), std::ios::binary);
    if (!file) {
        error = Format("%s: cannot read the simulator profile", path.c_str());
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (!ParseSimProfileText(text.str(), path, profile, error)) return false;
    // A relative state folder lies beside the profile, wherever it is run
    // from (C:\bench\state is absolute on Windows, /bench/state here).
    const std::filesystem::path beside = FileSystemPath(path).parent_path();
    // For "/bench/p.toml" a state_dir of "state" becomes "/bench/state". A profile named without a
    // folder has an empty parent; the state folder then stays relative to the working directory,
    // which is where that profile was found.
    if (!profile.stateDir.empty() && FileSystemPath(profile.stateDir).is_relative() && !beside.empty())
        profile.stateDir = Utf8Path(beside / FileSystemPath(profile.stateDir));
    return true;
}

// Call it once the instruments and their serials are final, because each file name is derived from
// the serial. An empty folder clears the paths, so the instruments run without state files.
void UseStateFolder(SimProfile& profile, const std::string& folder) {
    profile.stateDir = folder;
    for (SimInstrumentConfig& config : profile.instruments)
        config.stateFile = folder.empty() ? std::string() : SimStateFilePath(folder, config.serial);
}

bool LoadSimulatorSetting(const std::string& value, SimProfile& profile, std::string& error) {
    // A slash anywhere or a ".toml" ending marks a file; the size test demands a name before the
    // ending. "bench/lab" is therefore opened as a profile, and a list item cannot contain a
    // slash, even though the name check itself would allow one.
    const bool isPath =
        value.find('/') != std::string::npos || (value.size() > 5 && value.compare(value.size() - 5, 5, ".toml") == 0);
    return isPath ? LoadSimProfile(value, profile, error) : ParseSimulatorList(value, profile, error);
}
