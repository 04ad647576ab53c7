#!/usr/bin/env bash
# Fleet benchmark of halvanectl: verify over 1,000 simulated terminals in another process, and a scan of
# the same range beside nmap's scan of the command port. Loopback only (127.0.1.1-127.0.4.232).
#
#   cli/bench/fleet_bench.sh [BUILD_DIR]     (default build/native-bench; built with that preset if missing)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../../bench/bench_setup.sh
source "$(dirname "$0")/../../bench/bench_setup.sh"
cd "$bench_root"
bench_programs "${1:-build/native-bench}"

range=127.0.1.1-127.0.4.232
# The same 1,000 addresses in nmap's notation.
nmap_range=(127.0.1.1-255 127.0.2-3.0-255 127.0.4.0-232)
# Ports of this benchmark's own, so that a simulator on the default ports elsewhere is not disturbed.
cport=${HALVANE_BENCH_COMMAND_PORT:-44918}
mport=${HALVANE_BENCH_MESSAGE_PORT:-44945}
runs=${HALVANE_BENCH_RUNS:-3}

bench_work_dir
bench_start_sim 10 --hosts "$range" --command-port "$cport" --message-port "$mport" --log /dev/null

{ echo ip; for a in $(seq 1 255); do echo 127.0.1.$a; done
  for b in 2 3; do for a in $(seq 0 255); do echo 127.0.$b.$a; done; done
  for a in $(seq 0 232); do echo 127.0.4.$a; done; } >"$work/targets.csv"

# best of $runs: prints seconds
best_of() {
  local best=
  for _ in $(seq "$runs"); do
    local start end took
    start=$(now); "$@" >"$work/last.out" 2>"$work/last.err" || true; end=$(now)
    took=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
    if [[ -z $best ]] || awk -v t="$took" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$took; fi
  done
  printf '%.3f' "$best"
}

ports=(--command-port "$cport" --message-port "$mport")
verify_s=$(best_of "$ctl" verify --targets "$work/targets.csv" "${ports[@]}" --json)
verify_ok=$(grep -c '"status": "ok"' "$work/last.out" || true)
verify256_s=$(best_of "$ctl" verify --targets "$work/targets.csv" "${ports[@]}" --jobs 256 --json)
scan_s=$(best_of "$ctl" scan "$range" "${ports[@]}" --json)
scan_found=$(grep -c '"status": "ok"' "$work/last.out" || true)
nmap_s=$(best_of nmap -n -p "$cport" "${nmap_range[@]}" -oG -)
nmap_found=$(grep -c "$cport/open" "$work/last.out" || true)
# The same sweep where nothing listens: what the sweep itself costs, without a terminal's reply.
empty_range=127.0.9.1-127.0.12.232
empty_nmap_range=(127.0.9.1-255 127.0.10-11.0-255 127.0.12.0-232)
empty_scan_s=$(best_of "$ctl" scan "$empty_range" "${ports[@]}" --json)
empty_nmap_s=$(best_of nmap -n -p "$cport" "${empty_nmap_range[@]}" -oG -)

echo "fleet: halvane-sim --hosts $range (1000 terminals), best of $runs runs"
printf 'halvanectl verify, 1000 terminals, --jobs 64:   %s s (%s answered)\n' "$verify_s" "$verify_ok"
printf 'halvanectl verify, 1000 terminals, --jobs 256:  %s s\n' "$verify256_s"
printf 'halvanectl scan %s:          %s s (%s found)\n' "$range" "$scan_s" "$scan_found"
printf 'nmap -n -p %s (same 1000 addresses):        %s s (%s found open)\n' "$cport" "$nmap_s" "$nmap_found"
awk -v n="$nmap_s" -v s="$scan_s" 'BEGIN { printf "scan speed-up over nmap: %.1fx\n", n / s }'
printf 'halvanectl scan %s (nothing listens):   %s s\n' "$empty_range" "$empty_scan_s"
printf 'nmap -n -p %s (same 1000 empty addresses):  %s s\n' "$cport" "$empty_nmap_s"
