#!/usr/bin/env bash
# The fleet window against halvanectl under Wine, in one run: verify of 1,000 simulated terminals and a
# 16 MiB upgrade of 100, with the window's answer times meanwhile; then, five times, the window's answer
# times while 20 native simulated terminals each receive 64 MiB. Figures go to bench/README.md by hand.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/windows
cmake --build --preset native --target halvane-sim
cmake --build --preset windows --target HalvaneConfig halvanectl fleet_window_bench
ctl_unix=$(realpath "$build/cli/halvanectl.exe")
export HALVANECTL_EXE="Z:${ctl_unix//\//\\}"
export HALVANE_WINDOW_TESTS_TIMEOUT=1800
app/tests/run_window_tests.sh "$build/app/tests/fleet_window_bench.exe" "$build/app/HalvaneConfig.exe" "$@"
HALVANE_NATIVE_SIM=$(realpath build/native/sim/halvane-sim) \
  exec app/tests/run_window_tests.sh "$build/app/tests/fleet_window_bench.exe" "$build/app/HalvaneConfig.exe" \
  --gtest_filter=FleetWindowBench.Upload64MiBToTwentyNativeTerminals --gtest_repeat=5
