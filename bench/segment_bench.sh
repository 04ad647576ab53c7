#!/usr/bin/env bash
# How long a flat segment (bench/flat_segment.sh) takes to build and to remove with 300 and with 3,000
# terminals scattered over 198.18.0.0/20, and that the last terminal of each answers halvanectl verify from
# the scanner namespace. Needs root (unshare, nsenter, ip, nft).
#
#   bench/segment_bench.sh [BUILD_DIR]     (default build/native-bench; built with that preset if missing)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=bench_setup.sh
source "$(dirname "$0")/bench_setup.sh"
# shellcheck source-path=SCRIPTDIR source=flat_segment.sh
source "$(dirname "$0")/flat_segment.sh"
cd "$bench_root"

bench_own_namespace "$@"
bench_programs "${1:-build/native-bench}"
bench_work_dir
trap 'segment_down; bench_cleanup' EXIT
runs=${HALVANE_BENCH_RUNS:-3}

# count addresses of 198.18.0.0/20, spread over the whole subnet: offsets 2 + i × 1597 mod 4093 (4093 is
# prime, so they never repeat), never the network, the scanner (.0.1) or the broadcast address.
scattered() {
  awk -v count="$1" 'BEGIN {
    for (i = 0; i < count; i++) { o = 2 + (i * 1597) % 4093; print "198.18." int(o / 256) "." o % 256 }
  }'
}

echo "flat segment build, $(nproc) cores, load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for count in 300 3000; do
  scattered "$count" >"$work/terminals-$count"
  last=$(tail -1 "$work/terminals-$count")
  for run in $(seq "$runs"); do
    start=$(now)
    segment_up --terminals-file "$work/terminals-$count" --sim "$sim"
    up=$(since "$start")
    answer=$(segment_in_scanner "$ctl" verify --ip "$last" --no-progress --journal "$work/journal-$count-$run" 2>&1 ||
      echo "verify failed")
    start=$(now)
    segment_down
    down=$(since "$start")
    echo "$count terminals, run $run: up $up s (simulator ready included), down $down s; verify $last: ${answer##*$'\n'}"
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
