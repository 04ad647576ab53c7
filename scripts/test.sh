#!/usr/bin/env bash
# The project's test command: installs what is missing, builds every preset and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/install-deps.sh

# A compiler cache for every preset, shared by every clone on this machine: paths are taken relative to the
# clone's root, so a fresh clone in another folder hits what an earlier build compiled. It lives in
# ~/.cache/halvane-ccache and holds at most 5 GB (ccache drops the oldest past that). The release check's two
# builds never use it (scripts/release.sh), so that they stay two independent builds.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1 CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/halvane-ccache}
  ccache --max-size=5G >/dev/null
fi

# Tests talk to loopback only. As root, run them in a network namespace that has nothing but lo.
isolate=()
if [[ $(id -u) -eq 0 ]] && unshare --net true 2>/dev/null; then
  isolate=(unshare --net bash -c 'ip link set lo up && exec "$@"' isolated)
fi

run_preset() {
  local preset=$1
  echo "=== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "=== $preset: tests"
  "${isolate[@]}" ctest --preset "$preset"
}

source scripts/wine_prefix.sh

run_preset native
run_preset native-asan
# The many-threaded parts (fleet engine, probe engine, simulator, halvanectl) under ThreadSanitizer.
run_preset native-tsan
# Every fuzz target briefly under libFuzzer; the long runs and their figures are in fuzz/README.md.
echo "=== fuzz: ${HALVANE_FUZZ_SECONDS:-10} s per target"
scripts/fuzz.sh "${HALVANE_FUZZ_SECONDS:-10}"
run_preset windows
# The release: built twice in two folders and compared byte for byte, its archives' contents and the
# programs' versions checked.
echo "=== release"
scripts/release_check.sh
wineserver -k 2>/dev/null || true
echo "=== all tests passed"
