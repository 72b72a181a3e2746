#!/usr/bin/env bash
# Every relative link in README.md and docs/*.md names a file that exists,
# and its #part one of that file's headings (anchors made as GitHub makes
# them), so the pages that took the README's sections stay joined up.
#   scripts/check-doc-links.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
anchors() {
  grep -E '^#{1,6} ' "$1" | sed -E 's/^#+ +//' | tr 'A-Z' 'a-z' | sed -E 's/[^a-z0-9 _-]//g; s/ /-/g'
}
failures=0
for page in README.md docs/*.md; do
  folder=$(dirname "$page")
  while IFS= read -r link; do
    case "$link" in http://* | https://* | mailto:*) continue ;; esac
    file=${link%%#*}
    part=
    [ "$file" != "$link" ] && part=${link#*#}
    target=$page
    [ -n "$file" ] && target=$folder/$file
    if [ ! -e "$target" ]; then
      echo "$page: the link ($link) names no file" >&2
      failures=$((failures + 1))
    elif [ -n "$part" ] && ! anchors "$target" | grep -qxF "$part"; then
      echo "$page: the link ($link) names no heading of $target" >&2
      failures=$((failures + 1))
    fi
  done < <(grep -oE '\]\([^) ]+\)' "$page" | sed -E 's/^\]\(//; s/\)$//')
done
[ "$failures" -eq 0 ]
