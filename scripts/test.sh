#!/usr/bin/env bash
# The project's test command: installs what is missing, builds every preset and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/install-deps.sh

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
