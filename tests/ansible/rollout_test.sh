#!/usr/bin/env bash
# The collection's roll-out as a site runs it, on this machine: the packages
# built from this tree go into an apt repository served on loopback, with a
# second, newer firmware release beside them; an sshd of the test's own on a
# loopback port lets Ansible reach three benches (each its own simulated
# instruments, lock folder and history) as a bench account in plugdev that is
# not root, with sudo only for the package tasks. Then, with the example
# playbooks:
#   - a canary whose instrument fails stops the roll-out: the other benches
#     are not touched; the failure names the module, its error and its flash;
#   - a check run writes nothing;
#   - canary first, then the rest: two benches updated, the faulty one fails;
#   - the site's page of three benches shows the failed instrument and why,
#     and a forged journal line's markup comes out as text;
#   - an instrument held by the wizard fails its batch and stops the next,
#     and the canary, up to date, changes nothing;
#   - a rollback to the older release with allow_older is changed and the
#     page shows the older release; a roll-forward is changed again;
#   - the collected history holds each update once, of the record's schema.
# It needs root (packages, an account, sshd) and skips (77) otherwise, or
# when a tool is missing; it leaves the machine as it found it.
#   rollout_test.sh SOURCE_DIR BUILD_DIR KPXIMAGEGEN
set -euo pipefail
source_dir=$1
build=$2
imagegen=$3
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

[ "$(id -u)" -eq 0 ] || skip "the roll-out test installs packages, starts an sshd and makes an account: it runs as root (CI)"
for tool in ansible-playbook ansible-doc ssh ssh-keygen dpkg-scanpackages dpkg-deb apt-get sudo cpack useradd flock; do
    command -v "$tool" >/dev/null || skip "$tool is missing (scripts/deps.sh lists the CI packages)"
done
sshd=/usr/sbin/sshd
[ -x "$sshd" ] || skip "openssh-server is missing"
python3 -c "import jsonschema" 2>/dev/null || skip "python3-jsonschema is missing"
account=kpxrollout
getent passwd "$account" >/dev/null && skip "the account $account exists already"
for package in kpxupdate kpxconfig-data kpxconfig; do
    ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        skip "$package is installed on this machine; the test would replace it"
done
[ ! -e /etc/apt/sources.list.d/kpx.list ] || skip "/etc/apt/sources.list.d/kpx.list exists"
started=$(date +%s)

work=$(mktemp -d /tmp/kpx-rollout.XXXXXX)
chmod 0755 "$work"
sudoers=/etc/sudoers.d/kpx-rollout-test
server_pid=
keys=
cleanup() {
    set +e
    [ -f "$work/ssh/sshd.pid" ] && kill "$(cat "$work/ssh/sshd.pid")" 2>/dev/null
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
    if dpkg-query -W kpxupdate kpxconfig-data >/dev/null 2>&1; then
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq kpxupdate kpxconfig-data >/dev/null 2>&1
    fi
    rm -f /etc/apt/sources.list.d/kpx.list "$sudoers" /var/lib/apt/lists/127.0.0.1_*
    [ -n "$keys" ] && rm -rf "$keys"
    pkill -u "$account" 2>/dev/null
    userdel "$account" 2>/dev/null
    [ -n "${KEEP:-}" ] && { echo "kept $work"; return; }
    rm -rf "$work"
}
trap cleanup EXIT

# ---- The packages and the repository --------------------------------------
# The release built here, and a newer one whose main FPGA image (BF) is one
# patch level up: a firmware roll-out is one new kpxconfig-data.
debs=$work/debs
mkdir -p "$debs" "$work/repo"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$debs" -D CPACK_COMPONENTS_ALL=tools >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack"; }
cpack --config "$build/CPackDataConfig.cmake" -G DEB -B "$debs" >>"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack of the images"; }
old_deb=$(ls "$debs"/kpxconfig-data_*_all.deb)
old_release=$(dpkg-deb -f "$old_deb" Version)
new_release=$old_release.1
mkdir -p "$work/images" "$work/stores"
cp "$build/kpximages.bin" "$work/stores/old.bin"
python3 - "$build/kpximages.bin" "$work/images" <<'PY'
import struct, sys
store = open(sys.argv[1], "rb").read()
names = {132: "ux.img", 134: "uf.rbf", 137: "bf.rbf", 140: "pd.bin", 141: "px.bin", 130: "mc.rbf"}
count = struct.unpack_from("<I", store, 12)[0]
for n in range(count):
    image, offset, size = struct.unpack_from("<III", store, 32 + 12 * n)
    if image not in names:
        continue
    data = bytearray(store[offset:offset + size])
    if image == 137:
        # The bitstream's id word, bit k in bit 0 of the word at 0xA4 + 4k:
        # its second version one patch up.
        word = 0
        for k in range(32):
            word |= (data[0xA4 + 4 * k] & 1) << k
        word += 1
        for k in range(32):
            data[0xA4 + 4 * k] = (data[0xA4 + 4 * k] & 0xFE) | ((word >> k) & 1)
    open("%s/%s" % (sys.argv[2], names[image]), "wb").write(data)
PY
"$imagegen" --store "$work/stores/new.bin" --from "$work/images" --release "$new_release" >"$work/imagegen.log" 2>&1 ||
    { cat "$work/imagegen.log"; fail "kpximagegen"; }
rm -rf "$work/images"
tree=$work/newdata
dpkg-deb -R "$old_deb" "$tree"
cp "$work/stores/new.bin" "$tree/usr/lib/kpxconfig/kpximages.bin"
sed -i "s/^Version: .*/Version: $new_release/" "$tree/DEBIAN/control"
(cd "$tree" && find usr -type f -print0 | sort -z | xargs -0 md5sum >DEBIAN/md5sums)
dpkg-deb -Zgzip -z1 --root-owner-group -b "$tree" "$work/repo/kpxconfig-data_${new_release}_all.deb" >/dev/null
rm -rf "$tree"
cp "$old_deb" "$debs"/kpxupdate_*.deb "$work/repo/"
(cd "$work/repo" && dpkg-scanpackages --multiversion . 2>/dev/null >Packages && gzip -k1 Packages &&
    { echo "Origin: kpx-rollout-test"; echo "Label: kpx"; echo "Date: $(date -Ru)"; echo "SHA256:";
      for f in Packages Packages.gz; do echo " $(sha256sum "$f" | cut -d' ' -f1) $(stat -c %s "$f") $f"; done; } >Release)
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
repo_port=$(free_port)
python3 -m http.server "$repo_port" --bind 127.0.0.1 --directory "$work/repo" >"$work/http.log" 2>&1 &
server_pid=$!

# ---- The bench account and its SSH ----------------------------------------
useradd --create-home --home-dir "$work/home" --shell /bin/bash --user-group --groups plugdev "$account"
# No password, yet not locked: sshd lets a locked account in by no key.
usermod -p '*' "$account"
echo "$account ALL=(root) NOPASSWD: ALL" >"$sudoers.tmp"
chmod 0440 "$sudoers.tmp" && visudo -cqf "$sudoers.tmp" && mv "$sudoers.tmp" "$sudoers"
# sshd takes a key file only on a path nobody else can write to: not
# under /tmp.
keys=$(mktemp -d /run/kpx-rollout-keys.XXXXXX)
chmod 0755 "$keys"
mkdir -p "$work/ssh" /run/sshd
ssh-keygen -q -t ed25519 -N '' -f "$work/ssh/host" -C host
ssh-keygen -q -t ed25519 -N '' -f "$work/ssh/controller" -C controller
cp "$work/ssh/controller.pub" "$keys/$account"
chmod 0644 "$keys/$account"
ssh_port=$(free_port)
echo "[127.0.0.1]:$ssh_port $(cut -d' ' -f1-2 "$work/ssh/host.pub")" >"$work/ssh/known_hosts"
cat >"$work/ssh/sshd_config" <<CONF
Port $ssh_port
ListenAddress 127.0.0.1
HostKey $work/ssh/host
PidFile $work/ssh/sshd.pid
AuthorizedKeysFile $keys/%u
AllowUsers $account
PermitRootLogin no
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes yes
Subsystem sftp internal-sftp
LogLevel ERROR
CONF
"$sshd" -f "$work/ssh/sshd_config" -E "$work/ssh/sshd.log" || { cat "$work/ssh/sshd.log"; fail "sshd"; }

# ---- Three benches of two sites ---------------------------------------------
# bench3's second instrument fails its first write until "repaired".
for bench in bench1 bench2 bench3; do
    mkdir -p "$work/benches/$bench/history" "$work/benches/$bench/locks" "$work/benches/$bench/state"
done
faulty_profile() {
    cat <<'TOML'
[[instrument]]
model = "KPX-630"
serial = "C3000001"
[[instrument]]
model = "KPX-630"
serial = "C3000002"
TOML
    [ "$1" = faulty ] && echo 'faults = { error = { at = "data", after_bytes = 100000, code = 5 } }'
    true
}
faulty_profile faulty >"$work/benches/bench3/instruments.toml"
chown -R "$account:$account" "$work/benches"
bench() {  # NAME SITE SIMULATOR
    cat <<YAML
        $1:
          kpx_site: $2
          kpx_environment:
            KPX_SIMULATOR: "$3"
            KPX_SIM_TIME: virtual
            KPX_SIM_STATE: "$work/benches/$1/state"
            KPX_STATE_DIR: "$work/benches/$1/history"
            KPX_LOCK_DIR: "$work/benches/$1/locks"
YAML
}
{
    cat <<YAML
all:
  children:
    canary:
      hosts:
        bench1:
    benches:
      vars:
        ansible_host: 127.0.0.1
        ansible_port: $ssh_port
        ansible_user: $account
        ansible_ssh_private_key_file: $work/ssh/controller
        ansible_python_interpreter: /usr/bin/python3
        kpx_instrument_count: 2
        kpx_apt_repository: "deb [trusted=yes] http://127.0.0.1:$repo_port/ ./"
        kpx_apt_cache_valid_time: 3600
        kpx_batch: 1
      hosts:
YAML
    bench bench1 north "KPX-630@A1000001,KPX-655@A1000002"
    bench bench2 north "KPX-630@B2000001,KPX-630@B2000002"
    bench bench3 south "$work/benches/bench3/instruments.toml"
} >"$work/inventory.yml"

collections=$work/collections
mkdir -p "$collections/ansible_collections/kpx"
ln -s "$source_dir/ansible" "$collections/ansible_collections/kpx/bench"
unset KPX_SIMULATOR KPX_LOCK_DIR KPX_STATE_DIR KPX_IMAGES KPX_SIM_STATE || true
export ANSIBLE_COLLECTIONS_PATH=$collections ANSIBLE_LOCAL_TEMP=$work/tmp ANSIBLE_HOME=$work/ansible-home
export ANSIBLE_NOCOLOR=1 ANSIBLE_FORCE_COLOR=0 ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_LOCALHOST_WARNING=0
export ANSIBLE_INVENTORY_UNPARSED_WARNING=0 ANSIBLE_PIPELINING=1 ANSIBLE_HOST_KEY_CHECKING=1
export ANSIBLE_SSH_CONTROL_PATH_DIR=$work/cp
export ANSIBLE_SSH_ARGS="-F /dev/null -o UserKnownHostsFile=$work/ssh/known_hosts -o ControlMaster=auto -o ControlPersist=120s"

modules=(kpx_facts kpx_update kpx_history kpx_report)
ansible-doc "${modules[@]/#/kpx.bench.}" >"$work/doc.txt" 2>&1 || { cat "$work/doc.txt"; fail "ansible-doc"; }
for module in "${modules[@]}"; do
    grep -q "^> KPX.BENCH.${module^^}" "$work/doc.txt" || fail "ansible-doc renders no kpx.bench.$module"
done
[ "$(grep -c "^EXAMPLES:" "$work/doc.txt")" -eq ${#modules[@]} ] || fail "a module has no examples"

# run NAME PLAYBOOK [ARGS...]: its exit status in $status, its output in $work/NAME.out.
echo "set up after $(($(date +%s) - started)) s"
run() {
    local name=$1 playbook=$2; shift 2
    status=0
    ansible-playbook -i "$work/inventory.yml" "$source_dir/ansible/playbooks/$playbook" \
        -e "kpx_collect_dir=$work/collected" "$@" >"$work/$name.out" 2>&1 || status=$?
    echo "$name: exit $status after $(($(date +%s) - started)) s"
}
# recap NAME HOST FIELD: a number of the play recap; empty when the host is not in it.
recap() {
    sed -n "s/^$2 *:.* $3=\([0-9]*\).*/\1/p" "$work/$1.out" | head -n 1
}
expect_recap() {  # NAME HOST FIELD CONDITION(e.g. -gt 0)
    local value
    value=$(recap "$1" "$2" "$3")
    [ -n "$value" ] && [ "$value" $4 ] || { cat "$work/$1.out"; fail "$1: $2 $3=$value, wanted $4"; }
}
expect_output() {  # NAME EXTENDED-REGEX WHAT
    grep -Eq -- "$2" "$work/$1.out" || { cat "$work/$1.out"; fail "$1: $3"; }
}
updates_of() {  # BENCH: the updates its journal holds (an update's end may be written more than once)
    { cat "$work/benches/$1/history"/history*.jsonl 2>/dev/null || true; } | { grep '"record":"end"' || true; } |
        sed 's/.*"id":"\([^"]*\)".*/\1/' | sort -u | wc -l
}
installed() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null; }
failure_line='C3000002 KPX-630 failure: [A-Z]{2}: \*\*\* Image upload failed\.; flash (erased|partly written)'

# ---- A canary that fails stops the roll-out -------------------------------
run canary rollout.yml -e kpx_canary=bench3
[ "$status" -ne 0 ] || fail "the failed canary's run exits 0"
expect_recap canary bench3 failed "-eq 1"
expect_output canary "$failure_line" "the canary's failure does not name the module, its error and its flash"
for bench in bench1 bench2; do
    [ "$(updates_of "$bench")" -eq 0 ] || fail "$bench was updated although the canary failed"
done
[ "$(installed kpxconfig-data)" = "$new_release" ] || fail "kpxconfig-data $(installed kpxconfig-data) installed, not $new_release"
# The modules ran as the bench account, not as root.
grep -q "\"user\":\"$account\"" "$work/benches/bench3/history"/history*.jsonl || fail "the update did not run as $account"

# ---- Check mode writes nothing --------------------------------------------
# (The packages are as the canary's run left them.)
run check rollout.yml --check -e kpx_install_packages=false
[ "$status" -eq 0 ] || { cat "$work/check.out"; fail "check run: exit $status"; }
for bench in bench1 bench2; do
    expect_recap check "$bench" changed "-gt 0"
    [ "$(updates_of "$bench")" -eq 0 ] || fail "the check run wrote to $bench"
done

# ---- Canary, then the rest ------------------------------------------------
run rollout rollout.yml
[ "$status" -ne 0 ] || fail "the roll-out hides bench3's failure"
for bench in bench1 bench2; do
    expect_recap rollout "$bench" failed "-eq 0"
    expect_recap rollout "$bench" changed "-gt 0"
done
expect_recap rollout bench3 failed "-eq 1"
expect_output rollout "$failure_line" "bench3's failure does not name the module, its error and its flash"

# ---- The site's page ------------------------------------------------------
# A journal line anybody in plugdev could have written: its texts are data.
journal=$(ls "$work/benches/bench2/history"/history*.jsonl | head -n 1)
python3 - "$journal" <<'PY'
import json, sys
path = sys.argv[1]
lines = [json.loads(line) for line in open(path) if line.strip()]
last = [line for line in lines if line.get("record") == "end"][-1]["id"]
forged = []
for line in lines:
    if line.get("id") != last:
        continue
    line = dict(line)
    line["id"] = last + "f"
    if "serial" in line:
        line["serial"] = "Z9999999"
    if "model" in line:
        line["model"] = "KPX-630<script>alert('model')</script>"
    if line.get("record") == "end":
        line["outcome"] = "failure"
        line["error"] = "<img src=x onerror=alert(1)>{{ 6 * 7 }}"
        for module in line.get("modules", []):
            module["error"] = "<b>bold</b>{{ 6 * 7 }}"
    forged.append(line)
with open(path, "a") as journal:
    for line in forged:
        journal.write(json.dumps(line, separators=(",", ":")) + "\n")
PY
run report report.yml
[ "$status" -eq 0 ] || { cat "$work/report.out"; fail "report: exit $status"; }
page=$work/collected/site-report.html
sheet=$work/collected/site-report.csv
[ -s "$page" ] && [ -s "$sheet" ] || fail "no page or CSV"
python3 - "$page" "$sheet" "$new_release" <<'PY'
import csv, re, sys
page, sheet, release = open(sys.argv[1]).read(), sys.argv[2], sys.argv[3]
assert "<script" not in page.lower() and "<img" not in page.lower(), "markup from a journal reached the page"
assert "&lt;script&gt;alert(&#39;model&#39;)&lt;/script&gt;" in page, "the forged model is not shown as text"
assert "{{ 6 * 7 }}" in page and ">42<" not in page, "a journal's text was evaluated"
# At the top of the page: the failed instruments, each with its bench and why.
attention = page[page.index('class="attention"'):page.index("</div>", page.index('class="attention"'))]
items = re.findall(r"<li>(.*?)</li>", attention, re.S)
assert len(items) == 2 and all("FAILED" in item for item in items), items
faulty = [item for item in items if "C3000002" in item]
assert faulty, items
for wanted in ("bench3", "UX: *** Image upload failed.; flash partly written"):
    assert wanted in faulty[0], "the line needing attention lacks %r: %s" % (wanted, faulty[0])
rows = list(csv.DictReader(open(sheet)))
benches = sorted(set(row["bench"] for row in rows))
assert benches == ["bench1", "bench2", "bench3"], benches
by_serial = dict((row["serial"], row) for row in rows)
assert by_serial["C3000002"]["mark"] == "failed", by_serial["C3000002"]
assert by_serial["C3000002"]["outcome"] == "failure"
for serial in ("A1000001", "A1000002", "B2000001", "B2000002", "C3000001"):
    row = by_serial[serial]
    assert row["mark"] == "ok" and row["release"] == release and row["outcome"] == "success", row
    assert row["model"] and row["port"] and "BF" in row["versions"] and row["last_update"], row
assert by_serial["Z9999999"]["mark"] == "failed" and by_serial["Z9999999"]["why"].startswith("failure"), by_serial["Z9999999"]
PY
if [ -n "${KPX_REPORT_SCREENSHOT:-}" ]; then
    chromium --headless --no-sandbox --disable-gpu --disable-background-networking --no-first-run --hide-scrollbars \
        --window-size=1280,1000 --screenshot="$KPX_REPORT_SCREENSHOT" "file://$page" >/dev/null 2>&1 ||
        echo "no screenshot (chromium)"
fi

# ---- Again, with an instrument held ---------------------------------------
# bench3 repaired; the wizard holds an instrument of bench2, the first batch
# after the canary: it fails, and with max_fail_percentage 0 bench3's batch
# does not start. The canary, up to date, changes nothing.
faulty_profile repaired >"$work/benches/bench3/instruments.toml"
bench3_updates=$(updates_of bench3)
lockfile=$work/benches/bench2/locks/device-B2000002.lock
[ -e "$lockfile" ] || fail "no lock file $lockfile after the runs"
exec 9<"$lockfile"
flock -n 9 || fail "cannot hold $lockfile"
run held rollout.yml -e kpx_install_packages=false
exec 9<&-
[ "$status" -ne 0 ] || fail "the run with a held instrument exits 0"
expect_recap held bench1 changed "-eq 0"
expect_recap held bench2 failed "-eq 1"
expect_output held "B2000002 passed-over \\(in use" "no word of the held instrument"
[ -z "$(recap held bench3 ok)" ] || fail "the batch after a failed one ran"
[ "$(updates_of bench3)" -eq "$bench3_updates" ] || fail "the batch after a failed one ran"

# ---- Check mode shows what a rollback would write --------------------------
bench1_updates=$(updates_of bench1)
cat >"$work/plan.yml" <<YAML
- hosts: bench1
  gather_facts: false
  environment: "{{ kpx_environment }}"
  tasks:
    - kpx.bench.kpx_update:
        images: $work/stores/old.bin
        modules: [BF]
        allow_older: true
      register: plan
    - ansible.builtin.debug:
        msg: "{{ plan.plans | map(attribute='writes') | list | to_json }}"
YAML
ansible-playbook -i "$work/inventory.yml" "$work/plan.yml" --check >"$work/plan.out" 2>&1 || { cat "$work/plan.out"; fail "check of a rollback"; }
expect_output plan '\\"module\\": \\"BF\\".*\\"rollback\\": true' "check mode shows no rollback of BF"
[ "$(updates_of bench1)" -eq "$bench1_updates" ] || fail "the check of a rollback wrote to bench1"

# ---- Rollback to the older release, and forward again -----------------------
# A release pin where kpxupdate knows --expect-release.
pin() { "$build/kpxupdate" update --help 2>/dev/null | grep -q -- --expect-release && echo "kpx_expect_release=$1" || echo "kpx_unpinned=$1"; }
run rollback rollback.yml -e "kpx_data_version=$old_release" -e "$(pin "$old_release")" \
    -e '{"kpx_rollback_modules": ["BF"]}'
[ "$status" -eq 0 ] || { cat "$work/rollback.out"; fail "rollback: exit $status"; }
for bench in bench1 bench2 bench3; do expect_recap rollback "$bench" changed "-gt 0"; done
[ "$(installed kpxconfig-data)" = "$old_release" ] || fail "kpxconfig-data $(installed kpxconfig-data) after the rollback"
# The roll-back's own page: every bench and instrument on the older release;
# bench3's repaired instrument got the BF of it, its other modules are left.
python3 - "$work/collected/site-report.csv" "$old_release" <<'PY'
import csv, sys
rows = [row for row in csv.DictReader(open(sys.argv[1])) if row["serial"] != "Z9999999"]
assert len(rows) == 6, rows
for row in rows:
    behind = row["serial"] == "C3000002"
    assert row["mark"] == ("behind" if behind else "ok"), row
    # A record names its release from the second schema on.
    assert row["bench_release"] == sys.argv[2] and row["release"] in ((sys.argv[2], "") if behind else (sys.argv[2],)), row
    assert "BF 1.1.3/1.4.3" in row["versions"], row
PY
run forward rollout.yml -e "$(pin "$new_release")"
[ "$status" -eq 0 ] || { cat "$work/forward.out"; fail "roll-forward: exit $status"; }
for bench in bench1 bench2 bench3; do expect_recap forward "$bench" changed "-gt 0"; done
[ "$(installed kpxconfig-data)" = "$new_release" ] || fail "kpxconfig-data $(installed kpxconfig-data) after the roll-forward"

# ---- The collected history ------------------------------------------------
# Every update once (an instrument passed over or up to date has none):
# each instrument at its first roll-out, the rollback and the roll-forward;
# bench3's faulty one failed twice; repaired before the held run, whose
# stop kept bench3's batch from starting, it was first written by the
# rollback (its BF) and then by the roll-forward.
python3 - "$work/collected/benches" "$source_dir/docs/result-record.schema.json" <<'PY'
import collections, glob, json, sys
import jsonschema
schema = json.load(open(sys.argv[2]))
latest = {}
for path in sorted(glob.glob(sys.argv[1] + "/*.jsonl")):
    for line in open(path):
        if line.strip():
            record = json.loads(line)
            latest[record["historyId"]] = record
records = [record for record in latest.values() if record["serial"] != "Z9999999"]
for record in records:
    assert record.pop("bench") and record.pop("site") is not None
    if "result-record-1" in schema.get("$id", ""):
        # The first schema knows nothing of the release and rollbacks.
        record.pop("release", None)
        for module in record["modules"]:
            module.pop("rollback", None)
            module.pop("sha256", None)
    jsonschema.validate(record, schema)
    assert record["finished"], record
updates = collections.Counter((record["serial"], record["outcome"]) for record in records)
wanted = collections.Counter()
for serial in ("A1000001", "A1000002", "B2000001", "B2000002", "C3000001"):
    wanted[(serial, "success")] = 3
wanted[("B2000002", "success")] = 3
wanted[("C3000002", "failure")] = 2
wanted[("C3000002", "success")] = 2
assert updates == wanted, "updates per instrument: %s" % sorted(updates.items())
rolled_back = [record for record in records if any(module.get("rollback") for module in record["modules"])]
assert len(rolled_back) in (0, 5), "rolled back: %s" % [record["serial"] for record in rolled_back]
PY
! grep -q "Unable to find" "$work"/*.out || fail "a collection warns of a missing file: $(grep -h "Unable to find" "$work"/*.out | head -1)"
echo "rollout OK in $(($(date +%s) - started)) s: canary, check, roll-out, report, held, rollback and roll-forward over SSH as $account"
