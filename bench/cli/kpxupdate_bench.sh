#!/usr/bin/env bash
# Wall time and peak memory of kpxupdate against simulated KPX-630s:
#   update --yes in virtual time, update --all over four instruments against
#   one, plan and history beside a 100 MB update history against an empty
#   one, and with --realistic the same in real time (about 2.5 minutes each).
#   bench/cli/kpxupdate_bench.sh BUILD_DIR [--realistic]
set -euo pipefail
program=${1:?usage: $0 BUILD_DIR [--realistic]}/kpxupdate
realistic=${2:-}
four=KPX-630@A1B2C3D4,KPX-630@B2C3D4E5,KPX-630@C3D4E5F6,KPX-630@D4E5F6A7

# measure LABEL SIMULATOR ARGS...: one run, its wall time and peak resident set.
measure() {
    local label=$1 simulator=$2; shift 2
    local report
    report=$(mktemp)
    KPX_SIMULATOR=$simulator /usr/bin/time -f '%e %M' -o "$report" "$program" "$@" </dev/null >/dev/null 2>&1 ||
        { echo "$label: failed"; rm -f "$report"; return 1; }
    read -r seconds kilobytes <"$report"
    rm -f "$report"
    printf '%-40s %7.2f s  %6d MB peak RSS\n' "$label" "$seconds" $((kilobytes / 1024))
}

export KPX_SIM_TIME=virtual
for run in 1 2 3; do measure "update --yes (virtual time) #$run" KPX-630@A1B2C3D4 update --yes; done
measure "update --all, one instrument (virtual)" KPX-630@A1B2C3D4 update --all --yes
measure "update --all, four instruments (virtual)" "$four" update --all --yes
# A history grown to 100 MB costs a plan only the tail it reads.
state=$(mktemp -d)
trap 'rm -rf "$state"' EXIT
export XDG_STATE_HOME=$state
measure "plan, no history" KPX-630@A1B2C3D4 plan
measure "history, no history" KPX-630@A1B2C3D4 history
mkdir -p "$state/kpxconfig"
line='{"record":"start","id":"bench-1","start":"2026-12-17T10:00:00Z","host":"bench","user":"u","program":"kpxupdate 0.1.0","label":"KPX-630 [B0000001]","serial":"B0000001","model":"KPX-630","port":"1-1","modules":[{"module":"UX","planned":"2.3.0","before":"2.2.0","checked":true}],"rolesBefore":[4,11,5,8]}'
{ yes "$line" || true; } | head -c 100000000 >"$state/kpxconfig/history.jsonl"
measure "plan, 100 MB history" KPX-630@A1B2C3D4 plan
measure "history, 100 MB history" KPX-630@A1B2C3D4 history
unset XDG_STATE_HOME

if [ "$realistic" = --realistic ]; then
    export KPX_SIM_TIME=real
    measure "update --yes (realistic timing)" KPX-630@A1B2C3D4 update --yes
    measure "update --all, one instrument (realistic)" KPX-630@A1B2C3D4 update --all --yes
    measure "update --all, four instruments (realistic)" "$four" update --all --yes
fi
