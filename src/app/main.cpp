#include <cstdio>
#include <string>

#include "app/display_probe.h"
#include "base/bench_folders.h"
#include "app/kpx_config_app.h"

// The one application object, constructed before start-up.
static CKPXConfigApp theApp;

int main(int argc, char** argv) {
    // A relative folder would be another folder for each working folder:
    // the bench's locks and history would silently part ways.
    if (std::string problem; !BenchVariablesUsable(problem)) {
        std::fprintf(stderr, "kpxconfig: %s\n", problem.c_str());
        return 2;
    }
    // Qt aborts with a page of plugin diagnostics, or dumps core, when it
    // finds no display or one that does not answer; the wizard says what is
    // missing itself, and what to do instead.
    if (std::string problem; !DisplayAnswers(problem)) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    theApp.SetArguments(argc, argv);
    theApp.InitInstance();
    return 0;
}
