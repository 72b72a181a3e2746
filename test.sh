#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
#   ./test.sh            normal build in build/
#   ./test.sh --asan     AddressSanitizer + UndefinedBehaviorSanitizer in build-asan/
#   ./test.sh --tsan     ThreadSanitizer in build-tsan/ (the threaded tests)
set -euo pipefail
source "$(dirname "$0")/scripts/deps.sh"
mode=${1:-normal}
case "$mode" in
  # CI runs every test, those that need the CI packages included.
  normal) if [ "${CI:-}" = true ]; then kpx_install "${kpx_ci_packages[@]}"; else kpx_install; fi ;;
  --asan|--tsan) kpx_install "${kpx_ci_packages[@]}" ;;
  *) echo "usage: $0 [--asan|--tsan]" >&2; exit 2 ;;
esac
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
# The simulated flash and the packages built for it are tens of megabytes a
# job, and first touching them page by page was a fifth of the tests'
# processor time: glibc's allocator asks for transparent huge pages (where
# the system grants them on request; elsewhere this changes nothing).
export GLIBC_TUNABLES=${GLIBC_TUNABLES:-glibc.malloc.hugetlb=1}

case "$mode" in
  normal)
    kpx_build "$kpx_root/build" -DKPX_WERROR=$werror
    cd "$kpx_root/build" && ctest --output-on-failure -j "$(nproc)" ;;
  --asan)
    kpx_build "$kpx_root/build-asan" -DKPX_WERROR=$werror -DKPX_SANITIZE=address \
      -DKPX_BUILD_GUI=OFF -DKPX_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
    cd "$kpx_root/build-asan" && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$(nproc)" ;;
  --tsan)
    kpx_build "$kpx_root/build-tsan" -DKPX_WERROR=$werror -DKPX_SANITIZE=thread \
      -DKPX_BUILD_GUI=OFF -DKPX_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cd "$kpx_root/build-tsan" && ctest --output-on-failure -j "$(nproc)" -L threads ;;
esac
