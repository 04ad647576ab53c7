#!/usr/bin/env bash
# Scan and fleet-verify benchmark of halvanectl in a network namespace of its own, where empty addresses drop
# SYNs as on a real LAN: a /16 with 1,000 simulated terminals (also with 2% packet loss), a /21 beside nmap,
# and verify of 10,000 terminals with the simulator's peak memory and threads. Loopback addresses only; needs
# root (unshare, nft).
# The simulator is the event-loop halvane-sim, one process for all 10,000 terminals.
#
#   bench/scan_bench.sh [BUILD_DIR]     (default build/native-bench; built with that preset if missing)
set -euo pipefail
[[ -n ${HALVANE_SCAN_BENCH_TRACE:-} ]] && set -x
# shellcheck source-path=SCRIPTDIR source=bench_setup.sh
source "$(dirname "$0")/bench_setup.sh"
cd "$bench_root"

# Into a namespace of its own: only loopback, and the drop rules vanish with it.
bench_own_namespace "$@"
bench_programs "${1:-build/native-bench}"
port=34918

# One simulator process holds all 10,000 terminals, 127.50.0.1 to 127.50.39.16, one listener each (command
# port only), so that they and its connections fit the open-file limit. For the scans an nft rule drops SYNs
# to the command port on every address of 127.50.0.0/16 but the first 1,000 terminals (127.50.0.1 to
# 127.50.3.232): the other 9,000 and every empty address stay silent. The verify of 10,000 runs after the
# rule is gone.
fleet=127.50.0.1-127.50.39.16
nft add table inet scanbench
nft add chain inet scanbench input '{ type filter hook input priority 0; }'
nft add rule inet scanbench input ip daddr 127.50.0.0/16 ip daddr != 127.50.0.1-127.50.3.232 tcp dport $port drop

bench_work_dir
json_field() { python3 -c "import json,sys; d=json.load(open(sys.argv[1])); print($2)" "$3"; }

bench_start_sim 60 --hosts "$fleet" --command-port "$port" --command-port-only --log "$work/sim.log"

echo "halvanectl scan benchmark, $(nproc) cores, open-file limit $(ulimit -Hn); namespace with SYNs dropped"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
start=$(now)
"$ctl" scan 127.50.0.0/16 --json >"$work/scan16.json" 2>"$work/scan16.err" || true
t16=$(since "$start")
found16=$(json_field "$work/scan16.json" 'd["scan"]["found"]' "$work/scan16.json")
echo "scan 127.50.0.0/16 (65,534 addresses, 1,000 terminals): $t16 s, $found16 found"
tail -1 "$work/scan16.err"

# The same /16 on a lossy link: 2% of the packets sent to the terminals are dropped as well. Every terminal
# must still be found (a probe that gets no answer is made once more).
nft add chain inet scanbench output '{ type filter hook output priority 0; }'
nft add rule inet scanbench output ip daddr 127.50.0.1-127.50.3.232 numgen random mod 100 '<' 2 drop
for run in 1 2 3; do
  start=$(now)
  "$ctl" scan 127.50.0.0/16 --json >"$work/scanloss.json" 2>"$work/scanloss.err" || true
  tloss=$(since "$start")
  foundloss=$(json_field "$work/scanloss.json" 'd["scan"]["found"]' "$work/scanloss.json")
  echo "scan 127.50.0.0/16 with 2% loss, run $run: $tloss s, $foundloss of 1,000 found"
  tail -1 "$work/scanloss.err"
done
nft delete chain inet scanbench output

start=$(now)
"$ctl" scan 127.50.0.0/21 --json >"$work/scan21.json" 2>"$work/scan21.err" || true
t21=$(since "$start")
found21=$(json_field "$work/scan21.json" 'd["scan"]["found"]' "$work/scan21.json")
start=$(now)
nmap -n -sS -Pn -T4 -p $port 127.50.0.0/21 -oG "$work/nmap21.txt" >/dev/null
tnmap=$(since "$start")
nmap_found=$(grep -c "$port/open" "$work/nmap21.txt" || true)
echo "scan 127.50.0.0/21 (2,046 addresses): halvanectl $t21 s ($found21 found), nmap -n -sS -Pn -T4 $tnmap s ($nmap_found open)"
awk -v n="$tnmap" -v s="$t21" 'BEGIN { printf "  halvanectl is %.1fx faster than nmap\n", n / s }'

# All 10,000 terminals answer from here on.
nft delete table inet scanbench
python3 - >"$work/targets.csv" <<'EOF2'
first = (127 << 24) | (50 << 16) | 1
print("ip")
for i in range(10000):
    a = first + i
    print(".".join(str((a >> s) & 255) for s in (24, 16, 8, 0)))
EOF2
# Peak threads, sampled while the simulator serves; peak memory from the kernel's high-water mark.
sample_threads() {
  local peak=0
  while [[ ! -e $work/stop ]]; do
    local threads
    threads=$(awk '/^Threads:/ { print $2 }' /proc/"$sim_pid"/status)
    ((threads > peak)) && peak=$threads
    echo "$peak" >"$work/threads"
    sleep 0.02
  done
}
sample_threads & sampler=$!
echo "load average before the verify: $(cut -d' ' -f1-3 /proc/loadavg)"
start=$(now)
"$ctl" verify --targets "$work/targets.csv" --journal "$work/verify.journal" --jobs 10000 --json >"$work/verify.json" 2>"$work/verify.err" || true
tverify=$(since "$start")
ok=$(json_field "$work/verify.json" 'd["summary"]["succeeded"]' "$work/verify.json")
echo "verify of 10,000 terminals (--jobs 10000): $tverify s, $ok succeeded"
start=$(now)
"$ctl" verify --targets "$work/targets.csv" --journal "$work/verify64.journal" --json >"$work/verify64.json" 2>/dev/null || true
t64=$(since "$start")
ok64=$(json_field "$work/verify64.json" 'd["summary"]["succeeded"]' "$work/verify64.json")
echo "verify of 10,000 terminals (--jobs 64, the default): $t64 s, $ok64 succeeded"
touch "$work/stop"; wait "$sampler"
mem_kib=$(awk '/^VmHWM:/ { print $2 }' /proc/"$sim_pid"/status)
printf 'simulator (one process, 10,000 terminals) over the whole run: peak memory %.1f MiB, at most %d threads\n' \
  "$(awk -v k="$mem_kib" 'BEGIN { print k / 1024 }')" "$(cat "$work/threads")"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
