#!/bin/sh
# Writes kpxupdate's manual page (its template with the COMMANDS section the
# program writes from its option table) and its bash completion.
#   generate_docs.sh KPXUPDATE TEMPLATE MAN_PAGE COMPLETION
set -eu
program=$1 template=$2 page=$3 completion=$4
"$program" --generate-doc man-commands >"$page.commands"
sed -e "/^@COMMANDS@\$/{r $page.commands" -e 'd;}' "$template" >"$page"
rm "$page.commands"
"$program" --generate-doc bash-completion >"$completion"
