#!/usr/bin/env bash
# Upgrades over a building's shared link: loopback in a network namespace of its own made a 100 Mbit/s link
# (tbf, MTU 1500, a queue of half a second), 20 simulated terminals each sent a 64 MiB image at --jobs 20.
# Every transfer keeps moving, so every one must succeed, in little more than the link's own time.
# Loopback addresses only; needs root (unshare, tc).
#
#   bench/slow_link_bench.sh [BUILD_DIR] [MIB]    (default build/native-bench, 64 MiB)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=bench_setup.sh
source "$(dirname "$0")/bench_setup.sh"
cd "$bench_root"

bench_own_namespace "$@"
bench_programs "${1:-build/native-bench}"
mib=${2:-64}
terminals=20
port=34918

ip link set lo mtu 1500
tc qdisc add dev lo root tbf rate 100mbit burst 256kb latency 500ms

bench_work_dir
bench_start_sim 30 --hosts "127.66.0.1-127.66.0.$terminals" --command-port "$port" --command-port-only \
  --discard-uploads --request-deadline-ms 0 --log "$work/sim.log"
head -c $((mib * 1024 * 1024)) /dev/urandom >"$work/image.dd"
args=()
for i in $(seq "$terminals"); do args+=(--ip "127.66.0.$i"); done

echo "halvanectl over a shared 100 Mbit/s link: $terminals x $mib MiB at --jobs $terminals, $(nproc) cores"
start=$(now)
status=0
"$ctl" upgrade-software "$work/image.dd" "${args[@]}" --command-port "$port" --jobs "$terminals" --json \
  --journal "$work/job.journal" >"$work/run.json" 2>"$work/run.err" || status=$?
seconds=$(since "$start")
python3 - "$work/run.json" "$seconds" "$terminals" "$mib" "$status" <<'PY'
import json, sys
path, seconds, terminals, mib, status = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
summary = json.load(open(path))["summary"]
bits = terminals * mib * 1024 * 1024 * 8
link = bits / 100e6
print(f"  exit {status}: {summary['succeeded']} of {summary['total']} succeeded, {summary['failed']} failed")
print(f"  {seconds:.1f} s; the link alone needs {link:.1f} s for the payload: {seconds / link:.2f}x")
PY
