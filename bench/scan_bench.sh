#!/usr/bin/env bash
# Scan and fleet-verify benchmark of halvanectl in a network namespace of its own, where empty addresses drop
# SYNs as on a real LAN: a /16 with 1,000 simulated terminals, a /21 beside nmap, and verify of 10,000
# terminals with the simulator's peak memory and threads. Loopback addresses only; needs root (unshare, nft).
#
#   bench/scan_bench.sh [BUILD_DIR]     (default build/native-bench; built with that preset if missing)
set -euo pipefail
cd "$(dirname "$0")/.."

# Into a namespace of its own: only loopback, and the drop rules vanish with it.
if [[ -z ${HALVANE_SCAN_BENCH_NS:-} ]]; then
  exec unshare --net env HALVANE_SCAN_BENCH_NS=1 bash "$0" "$@"
fi
ip link set lo up

build=${1:-build/native-bench}
if [[ ! -x $build/cli/halvanectl || ! -x $build/sim/halvane-sim ]]; then
  cmake --preset native-bench -B "$build" >/dev/null
  cmake --build "$build" -j2 --target halvanectl halvane-sim
fi
ctl=$build/cli/halvanectl
sim=$build/sim/halvane-sim
port=34918
mport=34945

# 1,000 terminals at the start of 127.50.0.0/16; every other address of it drops SYNs to the command port.
terminals=127.50.0.1-127.50.3.232
nft add table inet scanbench
nft add chain inet scanbench input '{ type filter hook input priority 0; }'
nft add rule inet scanbench input ip daddr 127.50.0.0/16 ip daddr != 127.50.0.1-127.50.3.232 tcp dport $port drop

work=$(mktemp -d)
sim_pids=()
cleanup() {
  for pid in "${sim_pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

start_sim() {  # hosts, name
  "$sim" --hosts "$1" --command-port "$port" --message-port "$mport" --log /dev/null >"$work/$2.out" 2>&1 &
  sim_pids+=($!)
  for _ in $(seq 600); do
    grep -q "listening" "$work/$2.out" 2>/dev/null && return 0
    kill -0 "${sim_pids[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  cat "$work/$2.out" >&2
  echo "halvane-sim --hosts $1 did not start" >&2
  exit 1
}
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }
json_field() { python3 -c "import json,sys; d=json.load(open(sys.argv[1])); print($2)" "$3"; }

start_sim "$terminals" fleet1000

echo "halvanectl scan benchmark, $(nproc) cores, open-file limit $(ulimit -Hn); namespace with SYNs dropped"
start=$(now)
"$ctl" scan 127.50.0.0/16 --json >"$work/scan16.json" 2>"$work/scan16.err"
t16=$(since "$start")
found16=$(json_field "$work/scan16.json" 'd["scan"]["found"]' "$work/scan16.json")
echo "scan 127.50.0.0/16 (65,534 addresses, 1,000 terminals): $t16 s, $found16 found"
tail -1 "$work/scan16.err"

start=$(now)
"$ctl" scan 127.50.0.0/21 --json >"$work/scan21.json" 2>"$work/scan21.err"
t21=$(since "$start")
found21=$(json_field "$work/scan21.json" 'd["scan"]["found"]' "$work/scan21.json")
start=$(now)
nmap -n -sS -Pn -T4 -p $port 127.50.0.0/21 -oG "$work/nmap21.txt" >/dev/null
tnmap=$(since "$start")
nmap_found=$(grep -c "$port/open" "$work/nmap21.txt" || true)
echo "scan 127.50.0.0/21 (2,046 addresses): halvanectl $t21 s ($found21 found), nmap -n -sS -Pn -T4 $tnmap s ($nmap_found open)"
awk -v n="$tnmap" -v s="$t21" 'BEGIN { printf "  halvanectl is %.1fx faster than nmap\n", n / s }'

# 10,000 terminals on 127.52.0.0/16. A simulator holds two listeners per terminal; with an open-file limit
# of 20,000 a process holds at most about 9,000 terminals, so they are split over processes as needed.
kill "${sim_pids[@]}"; wait "${sim_pids[@]}" 2>/dev/null || true; sim_pids=()
per_process=${HALVANE_SCAN_BENCH_SIM_HOSTS:-2500}
python3 - "$per_process" >"$work/ranges.txt" <<'EOF'
import sys
per = int(sys.argv[1]); first = (127 << 24) | (52 << 16) | 1; total = 10000
dot = lambda a: ".".join(str((a >> s) & 255) for s in (24, 16, 8, 0))
for at in range(0, total, per):
    print(f"{dot(first + at)}-{dot(first + min(at + per, total) - 1)}")
EOF
n=0
while read -r range; do n=$((n + 1)); start_sim "$range" "fleet10k-$n"; done <"$work/ranges.txt"
python3 - >"$work/targets.csv" <<'EOF'
first = (127 << 24) | (52 << 16) | 1
print("ip")
for i in range(10000):
    a = first + i
    print(".".join(str((a >> s) & 255) for s in (24, 16, 8, 0)))
EOF
# Peak threads, sampled while the simulators serve; peak memory from the kernel's high-water mark.
sample_threads() {
  local peak=0
  while [[ ! -e $work/stop ]]; do
    local sum=0
    for pid in "${sim_pids[@]}"; do sum=$((sum + $(awk '/^Threads:/ { print $2 }' /proc/"$pid"/status))); done
    ((sum > peak)) && peak=$sum
    echo "$peak" >"$work/threads"
    sleep 0.02
  done
}
sample_threads & sampler=$!
start=$(now)
"$ctl" verify --targets "$work/targets.csv" --jobs 10000 --json >"$work/verify.json" 2>"$work/verify.err" || true
tverify=$(since "$start")
touch "$work/stop"; wait "$sampler"
ok=$(json_field "$work/verify.json" 'd["summary"]["succeeded"]' "$work/verify.json")
mem_kib=0
for pid in "${sim_pids[@]}"; do mem_kib=$((mem_kib + $(awk '/^VmHWM:/ { print $2 }' /proc/"$pid"/status))); done
echo "verify of 10,000 terminals (--jobs 10000): $tverify s, $ok succeeded"
start=$(now)
"$ctl" verify --targets "$work/targets.csv" --json >"$work/verify64.json" 2>/dev/null || true
echo "verify of 10,000 terminals (--jobs 64, the default): $(since "$start") s"
printf 'simulator serving them: %d processes, peak memory %.1f MiB together, at most %d threads together\n' \
  "${#sim_pids[@]}" "$(awk -v k="$mem_kib" 'BEGIN { print k / 1024 }')" "$(cat "$work/threads")"
