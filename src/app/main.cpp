#include <cstdio>
#include <cstdlib>

#include "app/kpx_config_app.h"

// The one application object, constructed before start-up.
static CKPXConfigApp theApp;

namespace {

// Qt aborts with a page of plugin diagnostics when it finds no display; the
// wizard says what is missing itself, and what to do instead.
constexpr char kNoDisplay[] =
    "kpxconfig: no display (DISPLAY and WAYLAND_DISPLAY are not set): run it in a desktop session, "
    "under xvfb-run as ./run.sh does, or with QT_QPA_PLATFORM=offscreen; kpxupdate needs no display\n";

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

int main(int argc, char** argv) {
    if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY") && !IsSet("QT_QPA_PLATFORM")) {
        std::fputs(kNoDisplay, stderr);
        return 1;
    }
    theApp.SetArguments(argc, argv);
    theApp.InitInstance();
    return 0;
}
