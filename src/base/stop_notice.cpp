#include "base/format.h"
#include "base/stop_signals.h"

std::string StopNotice(const std::string& label) {
    return Format(
        "\nStopping now would leave %s half-programmed: the operation in progress finishes, then the job stops. "
        "Interrupt again to stop at once.\n",
        label.c_str());
}
