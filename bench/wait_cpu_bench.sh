#!/usr/bin/env bash
# CPU time of halvanectl while it mostly waits: reboot --wait-back against terminals that never answer the
# verification again, and sync-time of 1,000 terminals (each exchange pauses a second before its reply).
# A process that sleeps until an event or a bound spends a small share of the wall time on the CPU; one that
# looks at its sockets again and again spends nearly all of it. Loopback only; needs root (unshare).
#
#   bench/wait_cpu_bench.sh [BUILD_DIR]     (default build/native-bench; built with that preset if missing)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=bench_setup.sh
source "$(dirname "$0")/bench_setup.sh"
cd "$bench_root"

bench_own_namespace "$@"
bench_programs "${1:-build/native-bench}"
bench_work_dir

# Runs the command with its output in $work, and prints "wall user+sys share" of that one process.
cpu_of() {
  local TIMEFORMAT='%R %U %S'
  local figures
  figures=$( { time "$@" >"$work/last.out" 2>"$work/last.err"; } 2>&1 ) || true
  awk '{ cpu = $2 + $3; printf "%.2f s wall, %.3f s CPU (user %.3f, sys %.3f), %.1f%% of the wall time\n",
         $1, cpu, $2, $3, 100 * cpu / $1 }' <<<"$figures"
}

echo "halvanectl CPU while waiting, $(nproc) cores; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

# 50 terminals that reboot and then never answer the verification (command 0x10000000): the wait-back
# verifies them in rounds until its 10 s run out.
bench_start_sim 10 --hosts 127.73.0.1-127.73.0.50 --command-port 45918 --message-port 45945 --log /dev/null \
  --fault-command 0x10000000=silent
echo "reboot of 50 terminals silent afterwards, --wait-back 10 --back-delay 0:"
targets=(); for host in $(seq 1 50); do targets+=(--ip "127.73.0.$host"); done
echo "  $(cpu_of "$ctl" reboot "${targets[@]}" --wait-back 10 --back-delay 0 --command-port 45918 \
  --message-port 45945 --json --journal "$work/reboot.journal")"
python3 -c "import json,sys; print('  ', json.load(open(sys.argv[1]))['summary'])" "$work/last.out"
kill "$sim_pid"; wait "$sim_pid" 2>/dev/null || true; sim_pid=

# 1,000 healthy terminals, sync-time at the default --jobs 64: each exchange pauses 1 s after its request.
bench_start_sim 30 --hosts 127.73.1.1-127.73.4.232 --command-port 45918 --message-port 45945 --log /dev/null
{ echo ip; for host in $(seq 1 1000); do
    a=$(( (1 << 8) + host )); echo "127.73.$(( a >> 8 )).$(( a & 255 ))"; done; } >"$work/targets.csv"
echo "sync-time of 1,000 terminals, --jobs 64:"
echo "  $(cpu_of "$ctl" sync-time --targets "$work/targets.csv" --command-port 45918 --message-port 45945 --json \
  --journal "$work/sync.journal")"
python3 -c "import json,sys; print('  ', json.load(open(sys.argv[1]))['summary'])" "$work/last.out"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
