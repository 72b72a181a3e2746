#!/usr/bin/env bash
# Records the stored fixture of recorded_job_test anew: the whole KPX-630 job
# with stand-in images through the libusb backend on the emulated bus
# (libusb_recording_test), compressed into tests/data with the job's log.
# Run it after a change of the engine or the device link changes what goes
# over the wire, and commit both files with the change.
#   scripts/record-job-fixture.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target libusb_test >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
KPX_KEEP_JOB_RECORDING=$out "$build/tests/devicelink/usbdriver/libusb_test" \
    --gtest_filter='*AJobRecordedOverLibusbReplays*' >/dev/null
gzip -9n <"$out/kpx630-job.kpxusb" >"$root/tests/data/kpx630-job.kpxusb.gz"
cp "$out/kpx630-job.log" "$root/tests/data/kpx630-job.log"
ls -l "$root/tests/data/kpx630-job.kpxusb.gz" "$root/tests/data/kpx630-job.log"
