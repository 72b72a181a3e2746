# Sourced by the scripts that drive the wizard on a screen of their own:
# kpx_start_xvfb FIRST_DISPLAY starts Xvfb on a free-looking display number
# from FIRST_DISPLAY on, exports DISPLAY, waits until the server answers and
# stops it when the calling script exits.
kpx_start_xvfb() {
  local display=:$(($1 + RANDOM % 50))
  Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  kpx_xvfb_pid=$!
  trap 'kill "$kpx_xvfb_pid" 2>/dev/null || true' EXIT
  export DISPLAY=$display
  local _
  for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && return 0; sleep 0.1; done
}
