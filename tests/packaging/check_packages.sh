#!/usr/bin/env bash
# Builds the Debian packages from a build tree and checks what they carry:
# programs beside the header files, links in /usr/bin, the udev rule, the
# example log configuration as a conffile, and, with the GUI, the wizard's
# desktop entry and icon in a package of its own.
#   check_packages.sh BUILD_DIR WITH_GUI(ON|OFF)
set -euo pipefail
build=$1
gui=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Uncompressed: the contents are the same and the test takes half the time.
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" -D CPACK_DEBIAN_COMPRESSION_TYPE=none \
    >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; exit 1; }

fail() { echo "FAIL: $*"; exit 1; }

# has DEB PATH...: every path is in the package.
has() {
    local deb=$1; shift
    local listing
    listing=$(dpkg-deb -c "$deb")
    listing=$(awk '{print $6}' <<<"$listing")
    for path in "$@"; do
        grep -qx "./$path" <<<"$listing" || fail "$(basename "$deb") lacks /$path"
    done
}

tools=$(ls "$out"/kpxupdate_*.deb) || fail "no kpxupdate package"
has "$tools" usr/lib/kpxconfig/kpxupdate usr/lib/kpxconfig/kpxlog usr/bin/kpxupdate usr/bin/kpxlog \
    usr/lib/kpxconfig/a10_dptrx_hdr.rbf usr/lib/kpxconfig/a10_hdtrx_hdr.rbf \
    usr/lib/udev/rules.d/70-kpx-instruments.rules etc/kpx/log.toml
# Whole outputs first: grep -q closing a pipe early would fail under pipefail.
listing=$(dpkg-deb -c "$tools")
grep -q 'usr/bin/kpxupdate -> ../lib/kpxconfig/kpxupdate' <<<"$listing" || fail "kpxupdate link"
depends=$(dpkg-deb -f "$tools" Depends)
grep -qi 'qt' <<<"$depends" && fail "kpxupdate depends on Qt: $depends"
mkdir "$out/control"
dpkg-deb -e "$tools" "$out/control"
grep -qx '/etc/kpx/log.toml' "$out/control/conffiles" || fail "log.toml not a conffile"
[ -x "$out/control/postinst" ] || fail "no postinst"

# The installed program runs through its link and finds its header files.
dpkg-deb -x "$tools" "$out/root"
version=$("$out/root/usr/bin/kpxupdate" --version)
grep -q '^kpxupdate ' <<<"$version" || fail "kpxupdate --version: $version"
grep -q 'ATTR{idVendor}=="7e5d", ATTR{idProduct}=="0300", TAG+="uaccess"' \
    "$out/root/usr/lib/udev/rules.d/70-kpx-instruments.rules" || fail "udev rule"

if [ "$gui" = ON ]; then
    wizard=$(ls "$out"/kpxconfig_*.deb) || fail "no kpxconfig package"
    has "$wizard" usr/lib/kpxconfig/kpxconfig usr/bin/kpxconfig usr/share/applications/kpxconfig.desktop \
        usr/share/icons/hicolor/scalable/apps/kpxconfig.svg
    depends=$(dpkg-deb -f "$wizard" Depends)
    grep -q 'kpxupdate (= ' <<<"$depends" || fail "kpxconfig does not depend on kpxupdate"
fi
echo "packages OK: $(cd "$out" && ls ./*.deb | tr '\n' ' ')"
