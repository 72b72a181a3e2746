#include "app/release_at_exit.h"

#include "log/log.h"

void ReleaseAtExit() {
    StopLog();
}
