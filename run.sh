#!/usr/bin/env bash
# Installs what is missing, builds and starts the wizard. By default the
# wizard runs on a simulated KPX-630; --hardware uses the real USB bus.
# Other arguments go to the wizard (./run.sh config).
set -euo pipefail
source "$(dirname "$0")/scripts/deps.sh"
kpx_install
KPX_BUILD_TARGETS="kpxconfig" kpx_build "$kpx_root/build"

args=()
hardware=0
for a in "$@"; do
  if [ "$a" = "--hardware" ]; then hardware=1; else args+=("$a"); fi
done
if [ $hardware -eq 1 ]; then
  unset KPX_SIMULATOR
else
  export KPX_SIMULATOR=${KPX_SIMULATOR:-KPX-630@A1B2C3D4}
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: starting the wizard under xvfb-run (nothing will be visible)." >&2
  exec xvfb-run -a "$kpx_root/build/kpxconfig" "${args[@]}"
fi
exec "$kpx_root/build/kpxconfig" "${args[@]}"
