#!/usr/bin/env bash
# Checks that every include under src/ points down the layers, that the
# engine never reaches for the process-wide session and that only the
# platform seams' Windows files (NAME_windows.cpp/.h) use the Windows API,
# with no platform test in the preprocessor anywhere, or prints the include
# graph of src/ by folder.
#   scripts/check-layers.sh [SRC_DIR]           fails on an upward include
#   scripts/check-layers.sh --graph [SRC_DIR]   "from -> to  (includes)" lines
# Only quoted includes count; a folder may always include itself.
set -euo pipefail

# The one table of allowed dependencies: a folder and the folders below it that
# it may include; a name ending in .h allows that one header, and an indented
# line continues the row above. Read top to bottom, each row names only rows
# above it. The pages hold the wizard sheet's page interface and vocabulary
# (navigator, page table, page base), so the sheet in app builds them. The
# pages' logic knows no toolkit: the Qt pages (pages/qt) and the Windows
# front end (winapp) each bind it to their controls.
read -r -d '' kLayers <<'TABLE' || true
base
log                   base
sim                   base
devicelink/usbdriver  base log sim
devicelink            base log devicelink/usbdriver
firmware              base log
firmware/images       base firmware
session               base log devicelink devicelink/usbdriver firmware
engine                base log devicelink devicelink/usbdriver firmware session
pages                 base log devicelink devicelink/usbdriver firmware session engine
pages/qt              base log devicelink devicelink/usbdriver firmware session engine pages
cli/terminal          base log devicelink devicelink/usbdriver firmware session engine pages
cli/options           base log devicelink devicelink/usbdriver firmware session engine pages
                      cli/terminal
cli/bench             base log devicelink devicelink/usbdriver firmware session engine pages
                      cli/terminal cli/options
cli/choice            base log devicelink devicelink/usbdriver firmware session engine pages
                      cli/terminal cli/options
cli/commands          base log devicelink devicelink/usbdriver firmware session engine pages
                      cli/terminal cli/options cli/bench cli/choice
cli/fleet             base log devicelink devicelink/usbdriver firmware session engine pages
                      cli/terminal cli/options cli/bench cli/choice cli/commands
cli                   base log devicelink devicelink/usbdriver firmware session engine pages
                      cli/terminal cli/options cli/bench cli/choice cli/commands cli/fleet
app                   base log devicelink devicelink/usbdriver firmware session engine pages pages/qt
winapp                base log devicelink devicelink/usbdriver firmware session engine pages
                      app/command_line.h
TABLE

mode=check
if [ "${1:-}" = "--graph" ]; then mode=graph; shift; fi
src=${1:-$(cd "$(dirname "$0")/.." && pwd)/src}

# Every quoted include as "from-folder to-folder file", the folder of a file
# being its directory under src/ (devicelink/usbdriver counts as its own).
edges() {
  (cd "$src" && grep -rHn --include='*.h' --include='*.cpp' -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' . || true) |
    awk -F: '{
      file = substr($1, 3); from = file; sub(/\/[^\/]*$/, "", from)
      target = $0; sub(/^[^"]*"/, "", target); sub(/".*$/, "", target)
      if (index(target, "/") == 0) to = from; else { to = target; sub(/\/[^\/]*$/, "", to) }
      print from, to, file ":" $2 " includes " target
    }'
}

if [ "$mode" = graph ]; then
  edges | awk '$1 != $2 { n[$1 " -> " $2]++ } END { for (e in n) printf "%-40s (%d)\n", e, n[e] }' | sort
  exit 0
fi

status=0
edges | awk -v table="$kLayers" '
  BEGIN {
    lines = split(table, row, "\n")
    for (i = 1; i <= lines; ++i) {
      n = split(row[i], word, /[[:space:]]+/)
      # An indented line continues the row above it.
      if (word[1] == "") { first = 2 } else { folder = word[1]; first = 2; known[folder] = 1 }
      for (j = first; j <= n; ++j) if (word[j] != "") ok[folder SUBSEP word[j]] = 1
    }
  }
  $1 == $2 { next }
  !($1 in known) { print "unknown folder src/" $1 " (add it to the table in scripts/check-layers.sh)"; bad = 1; next }
  (($1 SUBSEP $2) in ok) { next }
  { header = $NF }
  (($1 SUBSEP header) in ok) { next }
  {
    line = $0; sub(/^[^ ]* [^ ]* /, "", line)
    print "upward include: " line " (" $1 " may not include " $2 ")"; bad = 1
  }
  END { exit bad }' || status=1

# The engine works on the session it is given: only the pages and the front
# ends reach the process-wide one.
if (cd "$src" && grep -rnE --include='*.h' --include='*.cpp' '(^|[^A-Za-z0-9_])Session\(\)' engine); then
  echo "the engine reads the process-wide session above (take the WizardSession& instead)"
  status=1
fi
# The platform is known to the seams' files alone: NAME_posix.cpp and
# NAME_windows.cpp, chosen by CMake, and the Windows front end (winapp),
# which CMake builds for Windows only. The Windows API (its headers and its
# calls) appears only there, and no file asks the preprocessor which
# platform it is on.
kWindowsApi='#[[:space:]]*include[[:space:]]*<(windows|winsock2|ws2tcpip|setupapi|winusb|usbiodef|io|process|direct|shlobj|cfgmgr32)\.h>|(^|[^A-Za-z0-9_])(WSA[A-Z][A-Za-z]*|SetupDi[A-Z][A-Za-z]*|WinUsb_[A-Z][A-Za-z]*|Reg(Open|Query|Close|Create|Set)[A-Za-z]*|CreateFile[AW]?|CreateMutex[AW]?|MoveFileEx[AW]?|GetLastError|CloseHandle|DeviceIoControl|_setmode|_get_osfhandle)[[:space:]]*\('
if (cd "$src" && grep -rnE --include='*.h' --include='*.cpp' "$kWindowsApi" . | grep -vE '^\./([^:]*_windows\.(h|cpp)|winapp/[^:]*):'); then
  echo "the Windows API outside a platform seam's Windows file (NAME_windows.cpp)"
  status=1
fi
if (cd "$src" && grep -rnE --include='*.h' --include='*.cpp' \
      '^[[:space:]]*#[[:space:]]*(if|ifdef|ifndef|elif)[^/]*(_WIN32|_WIN64|__MINGW|__linux|__APPLE__|__unix|WIN32|_MSC_VER)' .); then
  echo "a platform test in the preprocessor (put the platform's code into a seam's NAME_PLATFORM.cpp)"
  status=1
fi
# The pages' logic is the same for every front end: no toolkit's header,
# neither Qt's nor the Windows API's, in src/pages outside pages/qt.
kToolkit='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](Q[A-Za-z]*|Qt[A-Za-z]*/[^>"]*|ui_[^>"]*|windows\.h|commctrl\.h|prsht\.h|windowsx\.h|shellapi\.h|commdlg\.h)[>"]'
if (cd "$src" && grep -nE "$kToolkit" pages/*.h pages/*.cpp); then
  echo "a toolkit in the pages' logic (bind it in pages/qt or winapp instead)"
  status=1
fi
if (cd "$src" && grep -nE '(^|[^A-Za-z0-9_])(Q[A-Z][A-Za-z]+|PSWIZB_[A-Z]+|HWND|WPARAM|LPARAM)([^A-Za-z0-9_]|$)' pages/*.h pages/*.cpp); then
  echo "a toolkit's name in the pages' logic (bind it in pages/qt or winapp instead)"
  status=1
fi
# A path is UTF-8 text on every platform, and Windows reads the narrow C
# runtime's file functions in its ANSI code page: a file is opened, made,
# examined or removed through the file seam (base/file_access.h), or by the
# standard library with a path from FileSystemPath. The narrow calls stay in
# the POSIX files of the seams (NAME_posix.cpp) and in the libusb backend,
# which only POSIX builds compile.
kNarrowFileCall='(^|[^A-Za-z0-9_.>])(std::|::)?(fopen|freopen|_?open|creat|l?stat|access|unlink|rmdir|mkdir|opendir|mkstemp|rename)[[:space:]]*\(|std::(i|o)?fstream[[:space:]]+[A-Za-z_]+[[:space:]]*\((path[,)]|[^()]*\.c_str\(\)|")'
if (cd "$src" && grep -rnE --include='*.h' --include='*.cpp' "$kNarrowFileCall" . |
      grep -vE '^\./([^:]*_posix\.cpp|devicelink/usbdriver/libusb_[^:]*):' | grep -vE ':[0-9]+:[[:space:]]*//'); then
  echo "a narrow C-runtime file call outside the file seam (OpenFile, OpenFileDescriptor, FileSystemPath in base/file_access.h)"
  status=1
fi
# mingw-w64's folder iterator cannot take the long form of a path and lists
# the current folder instead, and the standard library's remove_all walks
# a folder with it: folders are listed and removed through the file seam.
if (cd "$src" && grep -rnE --include='*.h' --include='*.cpp' '(recursive_)?directory_iterator|remove_all[[:space:]]*\(' . |
      grep -vE '^\./[^:]*_posix\.cpp:'); then
  echo "a folder listed or removed outside the file seam (ListFolder, RemoveTree in base/file_access.h)"
  status=1
fi
# An instrument is one value from discovery on: its label "NAME [SERIAL]"
# is printed, never read back. Nothing looks for the label's brackets or
# its "in use" mark, and no model rule is asked of a label.
kLabelParse='IdFromLabel|r?find\((" \[|'"'"'\['"'"'|"\[")|"in use"\)|(IsSeries78Model|ModelGroupOf|InModelGroup|IsPdModel|IsKpx738Model)\([^)]*[Ll]abel'
if (cd "$src" && grep -rnE --include='*.h' --include='*.cpp' "$kLabelParse" .); then
  echo "a device label read back (take the Instrument value: serial, model, port)"
  status=1
fi
exit $status
