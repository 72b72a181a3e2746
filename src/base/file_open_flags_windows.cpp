/*
 * Gives both flags their Windows values; the header's extern declarations make them visible
 * elsewhere.
 */
#include <fcntl.h>

#include "base/file_open_flags.h"

const int kOpenPrivate = _O_NOINHERIT | _O_BINARY;
const int kOpenNoWait = 0;
