#!/usr/bin/env bash
# The collection's example playbook run by Debian's ansible-playbook against
# three benches on this machine (local connection), each with its own
# simulated instruments, lock folder and history: a check run writes
# nothing; the first run updates and reports changed; the bench with a
# faulty instrument fails alone while the others finish; a second run
# changes nothing; an instrument held by another program fails its bench; the collected history holds one record per instrument
# update, each of the result record's schema. ansible-doc renders every
# module.
#   rollout_test.sh SOURCE_DIR KPXUPDATE
set -euo pipefail
source_dir=$1
kpxupdate=$2
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

collections=$work/collections
mkdir -p "$collections/ansible_collections/kpx"
ln -s "$source_dir/ansible" "$collections/ansible_collections/kpx/bench"
export ANSIBLE_COLLECTIONS_PATH=$collections ANSIBLE_LOCAL_TEMP=$work/tmp ANSIBLE_REMOTE_TEMP=$work/tmp
export ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_HOST_KEY_CHECKING=0 ANSIBLE_FORCE_COLOR=0
export ANSIBLE_HOME=$work/ansible-home ANSIBLE_LOCALHOST_WARNING=0 ANSIBLE_INVENTORY_UNPARSED_WARNING=0
unset KPX_SIMULATOR KPX_LOCK_DIR KPX_STATE_DIR KPX_IMAGES KPX_SIM_STATE || true

for module in kpx_facts kpx_update kpx_history; do
    ansible-doc "kpx.bench.$module" >"$work/doc.txt" 2>&1 || { cat "$work/doc.txt"; fail "ansible-doc $module"; }
    grep -q "^> KPX.BENCH.${module^^}" "$work/doc.txt" || fail "ansible-doc $module: $(head -3 "$work/doc.txt")"
    grep -q "^EXAMPLES:" "$work/doc.txt" || fail "ansible-doc $module has no examples"
done

# Three benches of two sites; bench3's second instrument fails its UX write.
mkdir -p "$work/bench3"
cat >"$work/bench3/instruments.toml" <<'TOML'
[[instrument]]
model = "KPX-630"
serial = "C3000001"
[[instrument]]
model = "KPX-630"
serial = "C3000002"
[instrument.faults]
error = { at = "data", after_bytes = 100000, code = 5 }
TOML
bench() {  # NAME SITE SIMULATOR
    cat <<YAML
        $1:
          kpx_site: $2
          kpx_instrument_count: 2
          kpx_environment:
            KPX_SIMULATOR: "$3"
            KPX_SIM_TIME: virtual
            KPX_SIM_STATE: "$work/$1/state"
            KPX_STATE_DIR: "$work/$1/history"
            KPX_LOCK_DIR: "$work/$1/locks"
YAML
}
{
    cat <<YAML
all:
  children:
    benches:
      vars:
        ansible_connection: local
        ansible_python_interpreter: /usr/bin/python3
        kpx_install_packages: false
        kpx_kpxupdate: "$kpxupdate"
      hosts:
YAML
    bench bench1 north "KPX-630@A1000001,KPX-655@A1000002"
    bench bench2 north "KPX-630@B2000001,KPX-630@B2000002"
    bench bench3 south "$work/bench3/instruments.toml"
} >"$work/inventory.yml"

# run NAME [ARGS...]: the playbook; its exit status in $status, its output in $work/NAME.out.
run() {
    local name=$1; shift
    status=0
    ansible-playbook -i "$work/inventory.yml" "$source_dir/ansible/playbooks/rollout.yml" \
        -e "kpx_collect_dir=$work/collected" "$@" >"$work/$name.out" 2>&1 || status=$?
}
# recap NAME HOST FIELD: a number of the play recap.
recap() {
    sed -n "s/^$2 *:.* $3=\([0-9]*\).*/\1/p" "$work/$1.out" | head -n 1
}
expect_recap() {  # NAME HOST FIELD CONDITION(e.g. -gt 0)
    local value
    value=$(recap "$1" "$2" "$3")
    [ -n "$value" ] && [ "$value" $4 ] || { cat "$work/$1.out"; fail "$1: $2 $3=$value, wanted $4"; }
}

run check --check
[ "$status" -eq 0 ] || { cat "$work/check.out"; fail "check run: exit $status"; }
for host in bench1 bench2 bench3; do
    expect_recap check "$host" changed "-gt 0"
    ! cat "$work/$host/history/"history*.jsonl 2>/dev/null | grep -q . || fail "the check run wrote to $host's history"
done

run first
[ "$status" -ne 0 ] || fail "the first run hides bench3's failure"
for host in bench1 bench2; do
    expect_recap first "$host" failed "-eq 0"
    expect_recap first "$host" changed "-gt 0"
done
expect_recap first bench3 failed "-eq 1"
grep -q "C3000002 failure (\*\*\* Image upload failed.)" "$work/first.out" || { cat "$work/first.out"; fail "no summary of bench3"; }

run second
[ "$status" -ne 0 ] || fail "the second run hides bench3's failure"
for host in bench1 bench2; do
    expect_recap second "$host" failed "-eq 0"
    expect_recap second "$host" changed "-eq 0"
done
expect_recap second bench3 failed "-eq 1"

# An instrument held by another program (the wizard at the bench) is passed
# over, never waited on or taken: its bench fails and says why, the others
# go on.
lockfile=$work/bench1/locks/device-A1000002.lock
[ -e "$lockfile" ] || fail "no lock file $lockfile after the runs"
exec 9<"$lockfile"
flock -n 9 || fail "cannot hold $lockfile"
run held
exec 9<&-
expect_recap held bench1 failed "-eq 1"
expect_recap held bench2 failed "-eq 0"
grep -q "A1000002 passed-over (in use by another program)" "$work/held.out" || { cat "$work/held.out"; fail "no summary of the held instrument"; }

# One record per update: bench1's and bench2's instruments once, bench3's
# good one once, its faulty one at each of the three runs.
python3 - "$work/collected/history.jsonl" "$source_dir/docs/result-record.schema.json" <<'PY'
import collections, json, sys
import jsonschema
records = [json.loads(line) for line in open(sys.argv[1]) if line.strip()]
schema = json.load(open(sys.argv[2]))
for record in records:
    where = (record.pop("bench"), record.pop("site"))
    jsonschema.validate(record, schema)
ids = [record["historyId"] for record in records]
assert len(ids) == len(set(ids)), "a record collected twice: %s" % ids
updates = collections.Counter(record["serial"] for record in records)
wanted = {"A1000001": 1, "A1000002": 1, "B2000001": 1, "B2000002": 1, "C3000001": 1, "C3000002": 3}
assert updates == wanted, "records per instrument: %s" % dict(updates)
outcomes = collections.Counter(record["outcome"] for record in records)
assert outcomes == {"success": 5, "failure": 3}, "outcomes: %s" % dict(outcomes)
PY
# A first collection has nothing to start from, and says nothing about it.
! grep -q "Unable to find" "$work"/*.out || fail "a collection warns of a missing file: $(grep -h "Unable to find" "$work"/*.out | head -1)"
echo "rollout OK: check, first, second and held runs on three benches, $(wc -l <"$work/collected/history.jsonl") records collected"
