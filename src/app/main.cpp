#include "app/kpx_config_app.h"

// The one application object, constructed before start-up.
static CKPXConfigApp theApp;

int main(int argc, char** argv) {
    theApp.SetArguments(argc, argv);
    theApp.InitInstance();
    return 0;
}
