#!/usr/bin/env bash
# Builds the Debian packages from a build tree and checks what they carry:
# the images once, in kpxconfig-data, beside the programs that load them;
# links in /usr/bin, the udev rule applied on installation and removal, the
# example log configuration as a conffile, copyright, changelog and manual
# pages; with the GUI, the wizard's desktop entry and icon in a package of
# its own. When lintian is installed, it must find nothing to report.
#   check_packages.sh BUILD_DIR WITH_GUI(ON|OFF)
set -euo pipefail
build=$1
gui=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Compressed as they ship, so that lintian sees the packages users get.
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; exit 1; }
# The images' package is released on its own, with its own version.
cpack --config "$build/CPackDataConfig.cmake" -G DEB -B "$out" >>"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; exit 1; }

fail() { echo "FAIL: $*"; exit 1; }

# Whole outputs first: grep -q closing a pipe early would fail under pipefail.
listing() { dpkg-deb -c "$1" | awk '{print $6}'; }

# has DEB PATH...: every path is in the package.
has() {
    local deb=$1; shift
    local files
    files=$(listing "$deb")
    for path in "$@"; do
        grep -qx "./$path" <<<"$files" || fail "$(basename "$deb") lacks /$path"
    done
}

# documented DEB PACKAGE [PROGRAM...]: copyright, changelog, manual pages.
documented() {
    local deb=$1 package=$2; shift 2
    has "$deb" "usr/share/doc/$package/copyright" "usr/share/doc/$package/changelog.gz"
    for program in "$@"; do has "$deb" "usr/share/man/man1/$program.1.gz"; done
}

data=$(ls "$out"/kpxconfig-data_*_all.deb) || fail "no kpxconfig-data package for all architectures"
tools=$(ls "$out"/kpxupdate_*.deb) || fail "no kpxupdate package"
debs=("$data" "$tools")

has "$data" usr/lib/kpxconfig/kpximages.bin usr/lib/kpxconfig/a10_dptrx_hdr.rbf usr/lib/kpxconfig/a10_hdtrx_hdr.rbf
documented "$data" kpxconfig-data

has "$tools" usr/lib/kpxconfig/kpxupdate usr/lib/kpxconfig/kpxlog usr/bin/kpxupdate usr/bin/kpxlog \
    usr/lib/udev/rules.d/70-kpx-instruments.rules etc/kpx/log.toml
documented "$tools" kpxupdate kpxupdate kpxlog
has "$tools" usr/share/bash-completion/completions/kpxupdate usr/share/bash-completion/completions/kpxlog
has "$tools" usr/share/doc/kpxupdate/hardware-trial.md.gz
# The guide's steps record and replay: the manual page says how.
page=$(dpkg-deb --fsys-tarfile "$tools" | tar -xO ./usr/share/man/man1/kpxupdate.1.gz | gzip -dc)
environment=$(sed -n '/^\.SH ENVIRONMENT/,/^\.SH /p' <<<"$page")
for variable in 'KPX_USB_RECORD=' 'KPX_SIMULATOR=replay:'; do
    grep -q "$variable" <<<"$environment" || fail "kpxupdate.1 lacks $variable in ENVIRONMENT"
done
# The manual page carries every command the program's option table has.
for command in list images roles plan update export history doctor; do
    dpkg-deb --fsys-tarfile "$tools" | tar -xO ./usr/share/man/man1/kpxupdate.1.gz | gzip -dc |
        grep -q "^\\\\fB$command\\\\fR" || fail "kpxupdate.1 lacks the command $command"
done
grep -q -- '--power-cycle-command' <<<"$(dpkg-deb --fsys-tarfile "$tools" |
    tar -xO ./usr/share/bash-completion/completions/kpxupdate)" || fail "the completion lacks --power-cycle-command"
# kpxlog's page and completion carry every option its table has.
page=$(dpkg-deb --fsys-tarfile "$tools" | tar -xO ./usr/share/man/man1/kpxlog.1.gz | gzip -dc)
completion=$(dpkg-deb --fsys-tarfile "$tools" | tar -xO ./usr/share/bash-completion/completions/kpxlog)
for option in port bind json count help; do
    grep -q "\\\\-\\\\-$option\\b" <<<"$page" || fail "kpxlog.1 lacks --$option"
    grep -q -- "--$option\\b" <<<"$completion" || fail "the kpxlog completion lacks --$option"
done
grep -q 'usr/bin/kpxupdate -> ../lib/kpxconfig/kpxupdate' <<<"$(dpkg-deb -c "$tools")" || fail "kpxupdate link"
depends=$(dpkg-deb -f "$tools" Depends)
grep -qi 'qt' <<<"$depends" && fail "kpxupdate depends on Qt: $depends"
# A firmware release is one new kpxconfig-data: the programs ask for the
# store's format, never for one version of the data.
grep -q 'kpx-image-store-2' <<<"$depends" || fail "kpxupdate does not depend on the image store: $depends"
grep -q 'kpxconfig-data' <<<"$depends" && fail "kpxupdate depends on one kpxconfig-data: $depends"
grep -qx 'kpx-image-store-2' <<<"$(dpkg-deb -f "$data" Provides)" || fail "kpxconfig-data provides no image store"
# The bench's shared folders, made for the plugdev group.
has "$tools" usr/lib/kpxconfig/kpxbench.conf usr/lib/tmpfiles.d/kpxupdate.conf
tmpfiles=$(dpkg-deb --fsys-tarfile "$tools" | tar -xO ./usr/lib/tmpfiles.d/kpxupdate.conf)
for line in 'd /run/kpx 3770 root plugdev -' 'd /var/lib/kpxconfig 3770 root plugdev -'; do
    grep -qxF "$line" <<<"$tmpfiles" || fail "tmpfiles.d lacks: $line"
done
mkdir "$out/control"
dpkg-deb -e "$tools" "$out/control"
grep -qx '/etc/kpx/log.toml' "$out/control/conffiles" || fail "log.toml not a conffile"
for script in postinst postrm; do
    [ -x "$out/control/$script" ] || fail "no $script"
    grep -q 'udevadm control --reload-rules' "$out/control/$script" || fail "$script does not reload the udev rules"
done
grep -q 'systemd-tmpfiles --create kpxupdate.conf' "$out/control/postinst" || fail "postinst makes no shared folders"

if [ "$gui" = ON ]; then
    wizard=$(ls "$out"/kpxconfig_*.deb) || fail "no kpxconfig package"
    debs+=("$wizard")
    has "$wizard" usr/lib/kpxconfig/kpxconfig usr/bin/kpxconfig usr/share/applications/kpxconfig.desktop \
        usr/share/icons/hicolor/scalable/apps/kpxconfig.svg usr/share/bash-completion/completions/kpxconfig
    documented "$wizard" kpxconfig kpxconfig
    # The page and the completion name every start mode's keyword.
    page=$(dpkg-deb --fsys-tarfile "$wizard" | tar -xO ./usr/share/man/man1/kpxconfig.1.gz | gzip -dc)
    completion=$(dpkg-deb --fsys-tarfile "$wizard" | tar -xO ./usr/share/bash-completion/completions/kpxconfig)
    for keyword in config export; do
        grep -q "^\\\\fBkpxconfig $keyword\\\\fR" <<<"$page" || fail "kpxconfig.1 lacks the mode $keyword"
        grep -qw "$keyword" <<<"$completion" || fail "the kpxconfig completion lacks $keyword"
    done
    depends=$(dpkg-deb -f "$wizard" Depends)
    grep -q "kpxupdate (= " <<<"$depends" || fail "kpxconfig does not depend on kpxupdate: $depends"
    grep -q "kpx-image-store-2" <<<"$depends" || fail "kpxconfig does not depend on the image store: $depends"
fi

# One copy of the images: the store in one package, and no other file that
# holds a piece of it. Pieces from across the store are looked for, byte for
# byte, in every other file: a size limit would mistake a sanitizer build's
# program for a copy.
store_file=$build/kpximages.bin
store_size=$(stat -c %s "$store_file")
pieces=()
for eighth in 1 3 5 7; do
    # 16 bytes in a row without a newline, which grep would take as a line
    # end. awk reads to the end, so that od never writes to a closed pipe.
    pieces+=("$(od -An -v -tx1 -w1 -j $((store_size * eighth / 8)) -N 4096 "$store_file" |
        awk 'n == 16 {next} $1 == "0a" {run = ""; n = 0; next} {run = run "\\x" $1; if (++n == 16) print run}')")
done
stores=0
for deb in "${debs[@]}"; do
    stores=$((stores + $(listing "$deb" | grep -c 'kpximages.bin$' || true)))
    unpacked=$out/unpacked/$(basename "$deb")
    mkdir -p "$unpacked" && dpkg-deb -x "$deb" "$unpacked"
    while IFS= read -r -d '' file; do
        [ "${file##*/}" = kpximages.bin ] && { LC_ALL=C grep -qaP "${pieces[0]}" "$file" || fail "the check finds no piece in the store itself"; continue; }
        for piece in "${pieces[@]}"; do
            ! LC_ALL=C grep -qaP "$piece" "$file" ||
                fail "$(basename "$deb") carries a copy of the images in ${file#"$unpacked"}"
        done
    done < <(find "$unpacked" -type f -size +64k -print0)
done
[ "$stores" -eq 1 ] || fail "$stores image stores in the packages"
# Every completion the packages carry is a script bash can read.
completions=0
while IFS= read -r -d '' script; do
    bash -n "$script" 2>"$out/bash.err" || fail "the completion ${script##*/}: $(cat "$out/bash.err")"
    completions=$((completions + 1))
done < <(find "$out/unpacked" -path '*/bash-completion/completions/*' -type f -print0)
[ "$completions" -ge 2 ] || fail "$completions completions in the packages"

# The changelog speaks for the version being packaged.
version=$(dpkg-deb -f "$tools" Version)
dpkg-deb --fsys-tarfile "$tools" | tar -xO ./usr/share/doc/kpxupdate/changelog.gz | gzip -dc | head -n 1 |
    grep -q "^kpxconfig ($version) " || fail "the changelog's latest entry is not $version"

# Installed, the program runs through its link, and without kpxconfig-data
# says which file is missing instead of updating anything.
root="$out/root"
dpkg-deb -x "$tools" "$root"
run=$("$root/usr/bin/kpxupdate" --version)
grep -q '^kpxupdate ' <<<"$run" || fail "kpxupdate --version: $run"
grep -q 'ATTR{idVendor}=="7e5d", ATTR{idProduct}=="0300", TAG+="uaccess"' \
    "$root/usr/lib/udev/rules.d/70-kpx-instruments.rules" || fail "udev rule"
status=0
env -u KPX_SIMULATOR "$root/usr/bin/kpxupdate" images >"$out/images.out" 2>"$out/images.err" || status=$?
[ "$status" -eq 1 ] || fail "kpxupdate images without its images: exit $status"
grep -qF "$root/usr/lib/kpxconfig/kpximages.bin" "$out/images.err" ||
    fail "the missing image store is not named: $(cat "$out/images.err")"
dpkg-deb -x "$data" "$root"
env -u KPX_SIMULATOR "$root/usr/bin/kpxupdate" images >"$out/images.out" 2>&1 ||
    fail "kpxupdate images: $(cat "$out/images.out")"
grep -q '^MC ' "$out/images.out" || fail "kpxupdate images: $(cat "$out/images.out")"
# The data package's version is the release its store names.
data_version=$(dpkg-deb -f "$data" Version)
grep -qF "(release $data_version)" "$out/images.out" || fail "kpxupdate images does not name release $data_version"
grep -qF "Image store: $root/usr/lib/kpxconfig/kpximages.bin" "$out/images.out" || fail "kpxupdate images names no store"

if command -v lintian >/dev/null; then
    # Errors and warnings fail; what the packages override is said, with
    # the reason, in their lintian overrides.
    lintian --fail-on error,warning --no-tag-display-limit "${debs[@]}" >"$out/lintian.log" 2>&1 ||
        { cat "$out/lintian.log"; fail "lintian"; }
    lintian_note="lintian clean"
else
    lintian_note="lintian not installed, not run"
fi
echo "packages OK ($lintian_note): $(cd "$out" && ls ./*.deb | tr '\n' ' ')"
