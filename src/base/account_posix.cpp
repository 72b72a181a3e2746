/*
 * Asks the system first, then USER for the account name.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "base/account.h"

std::string HostName() {
    char name[256] = {};
    // The last byte stays zero, should a cut name come unterminated.
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

std::string AccountName() {
    if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_name) return entry->pw_name;
    const char* user = std::getenv("USER");
    return user ? user : "";
}
