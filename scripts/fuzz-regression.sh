#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one briefly over its
# seed corpus: a regression check, not a fuzzing campaign.
#   scripts/fuzz-regression.sh [SECONDS]   (default 10 per target)
set -euo pipefail
source "$(dirname "$0")/deps.sh"
kpx_install "${kpx_ci_packages[@]}"
seconds=${1:-10}
dir="$kpx_root/build-fuzz"
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
KPX_BUILD_TARGETS=kpx_fuzzers kpx_build "$dir" -DKPX_WERROR=$werror -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKPX_BUILD_FUZZERS=ON \
  -DKPX_BUILD_GUI=OFF -DKPX_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
shopt -s nullglob
for target in "$dir"/tests/fuzz/*_fuzz; do
  name=$(basename "$target" _fuzz)
  corpus="$kpx_root/tests/fuzz/corpus/$name"
  work=$(mktemp -d)
  echo "fuzz: $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -print_final_stats=0 "$work" ${corpus:+$( [ -d "$corpus" ] && echo "$corpus")} 2>&1 | tail -n 2
  rm -rf "$work"
done
