#!/usr/bin/env bash
# The project's test command: installs what is missing, builds every preset and runs every test, then prints
# how long each stage took.
#
#   scripts/test.sh            everything: what CI runs
#   scripts/test.sh --quick    the loop while working: the native tests but the long ones (segment, soak,
#                              docs), AddressSanitizer on the labels of the folders the change touches, and the
#                              window test suites whose files the change touches (against main, or HEAD~1 on main)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
quick=0
case ${1:-} in
  "") ;;
  --quick) quick=1 ;;
  *) echo "test: unknown argument '$1' (see the top of scripts/test.sh)" >&2; exit 2 ;;
esac

# Each stage's seconds, printed at the end (and in build/test-times.txt).
stage_times=()
stage() {
  local name=$1 began
  shift
  began=$(date +%s)
  "$@"
  stage_times+=("$(printf '%-32s %6d s' "$name" $(($(date +%s) - began)))")
}
print_times() {
  mkdir -p build
  printf '%s\n' "=== stage times" "${stage_times[@]}" | tee build/test-times.txt
}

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

# run_preset PRESET [CTEST OPTIONS…]: configure, build and test, each a stage of its own.
run_preset() {
  local preset=$1
  shift
  echo "=== $preset: configure and build"
  stage "$preset configure" eval 'cmake --preset "$preset" >/dev/null'
  stage "$preset build" cmake --build --preset "$preset"
  echo "=== $preset: tests"
  stage "$preset tests" "${isolate[@]}" ctest --preset "$preset" "$@"
}

source scripts/wine_prefix.sh

if ((quick)); then
  base=$(git merge-base HEAD main 2>/dev/null || echo HEAD)
  [[ $(git rev-parse HEAD) == $(git rev-parse "$base") ]] && base=HEAD~1
  changed=$( (git diff --name-only "$base"; git ls-files --others --exclude-standard) | sort -u)
  # The labels of the folders touched: fleet/ → fleet, cli/ → cli …
  labels=$(printf '%s\n' "$changed" | cut -d/ -f1 | grep -xE 'protocol|fleet|cli|sim|serial' | sort -u | paste -sd'|' || true)
  run_preset native -LE 'segment|soak|docs'
  if [[ -n $labels ]]; then
    run_preset native-asan -L "$labels" -LE 'segment|soak|docs'
  fi
  # The window suites of the window test files the change touches.
  suites=$(printf '%s\n' "$changed" | grep -E '^app/tests/window_tests/.*\.cpp$' | while read -r file; do
    [[ -f $file ]] && sed -n 's/^TEST_F*(\([A-Za-z0-9_]*\),.*/\1/p' "$file"
  done | sort -u | sed 's/$/.*/' | paste -sd: || true)
  if [[ -n $suites ]]; then
    stage "windows build" eval 'cmake --preset windows >/dev/null && cmake --build --preset windows'
    stage "window tests $suites" "${isolate[@]}" app/tests/run_window_tests.sh build/windows/app/tests/window_tests.exe \
      build/windows/app/HalvaneConfig.exe --gtest_filter="$suites"
  fi
  wineserver -k 2>/dev/null || true
  print_times
  echo "=== quick tests passed (the full command: scripts/test.sh)"
  exit 0
fi

run_preset native
run_preset native-asan
# The many-threaded parts (fleet engine, probe engine, simulator, halvanectl) under ThreadSanitizer.
run_preset native-tsan
# Every fuzz target briefly under libFuzzer; the long runs and their figures are in fuzz/README.md.
echo "=== fuzz: ${HALVANE_FUZZ_SECONDS:-10} s per target"
stage "fuzz build and runs" scripts/fuzz.sh "${HALVANE_FUZZ_SECONDS:-10}"
run_preset windows
# The release: built twice in two folders and compared byte for byte, its archives' contents and the
# programs' versions checked.
echo "=== release"
stage "release check" scripts/release_check.sh
wineserver -k 2>/dev/null || true
print_times
echo "=== all tests passed"
