/*
 * Gives both flags their POSIX values; the header's extern declarations make them visible
 * elsewhere.
 */
#include <fcntl.h>

#include "base/file_open_flags.h"

const int kOpenPrivate = O_CLOEXEC;
const int kOpenNoWait = O_NONBLOCK;
