#!/usr/bin/env bash
# The KPX-630 job with the full-size images in real time, the instrument
# without latency: over the libusb backend on the umockdev-emulated bus, and
# over the simulated bus. Prints exchanges, megabytes moved, wall time and
# exchanges per second of each. Minutes over the emulation; not run in CI.
#   bench/usbdriver/full_job.sh BUILD_DIR [libusb|simulated|both]
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [libusb|simulated|both]}
# The scripts' builds leave the benchmarks out until asked for.
cmake -S "$(dirname "$0")/../.." -B "$build" -DKPX_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target full_job_bench >/dev/null
exec "$build/bench/usbdriver/full_job_bench" "${2:-both}"
