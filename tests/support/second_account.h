#pragma once
// A second account for the tests of what another account on a shared bench
// can do: made with useradd when the tests run as root and it is missing.
// POSIX only.

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

struct SecondAccount {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
};

// The account, or nothing when the tests do not run as root or it cannot
// be made (the caller skips).
inline std::optional<SecondAccount> FindOrMakeSecondAccount() {
    constexpr char kName[] = "kpxstranger";
    if (::geteuid() != 0) return std::nullopt;
    if (::getpwnam(kName) == nullptr &&
        std::system("useradd --system --no-create-home --shell /usr/sbin/nologin kpxstranger >/dev/null 2>&1") != 0)
        return std::nullopt;
    const passwd* entry = ::getpwnam(kName);
    if (entry == nullptr) return std::nullopt;
    return SecondAccount{kName, entry->pw_uid, entry->pw_gid};
}
