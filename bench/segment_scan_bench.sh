#!/usr/bin/env bash
# Scans on a building's own flat segment (bench/flat_segment.sh): 300 terminals scattered over a /20 and over
# a /16 of 198.18.0.0/15, reached through real ARP on a veth pair, halvanectl beside nmap in the same run.
# For each: the time, the terminals found, the ARP requests that reached the terminals' side (per address of
# the range) and the kernel's neighbour-table overflow lines. halvanectl runs as root, so it resolves
# addresses itself by default; --system-arp shows the path of Windows and of a user without that privilege.
# Needs root (unshare, nsenter, ip, nft) and nmap.
#
#   bench/segment_scan_bench.sh [BUILD_DIR]     (default build/native-bench; built with that preset if missing)
#   HALVANE_SEGMENT_BENCH_WIDE=0 skips the /16 (nmap alone takes about four minutes there).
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
command -v nmap >/dev/null || { echo "segment_scan_bench: nmap is needed as the peer" >&2; exit 1; }

# 300 addresses of the subnet 198.18.0.0/$1, spread over all of it, never its first two nor its last.
scattered() {
  awk -v prefix="$1" 'BEGIN {
    size = 2 ^ (32 - prefix); step = int((size - 3) / 300)
    for (i = 0; i < 300; i++) { o = 2 + i * step + (i * 7) % step; print "198.18." int(o / 256) "." o % 256 }
  }'
}

overflow_lines() { dmesg 2>/dev/null | grep -c "table overflow" || true; }

# One scan: label, addresses in the range, then the command run in the scanner namespace. Prints one line.
measure() {
  local label=$1 addresses=$2
  shift 2
  local before_arp before_overflow start seconds found requests
  before_arp=$(segment_arp_requests)
  before_overflow=$(overflow_lines)
  start=$(now)
  segment_in_scanner "$@" >"$work/out" 2>"$work/err" || true
  seconds=$(since "$start")
  found=$(grep -cE "ok|open" "$work/out" || true)
  requests=$(($(segment_arp_requests) - before_arp))
  printf '%-34s %8s s  %4s found  %7s ARP requests (%.2f per address)  %s overflow lines\n' "$label" "$seconds" \
    "$found" "$requests" "$(awk -v r="$requests" -v a="$addresses" 'BEGIN { print r / a }')" \
    "$(($(overflow_lines) - before_overflow))"
}

# The neighbour table is the machine's: each run starts once the last one's entries are gone.
settle() { sleep "${HALVANE_SEGMENT_BENCH_SETTLE:-50}"; }

echo "halvanectl scan on a flat segment, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
prefixes=(20)
[[ ${HALVANE_SEGMENT_BENCH_WIDE:-1} == 1 ]] && prefixes+=(16)
for prefix in "${prefixes[@]}"; do
  scattered "$prefix" >"$work/terminals"
  addresses=$((2 ** (32 - prefix) - 2))
  segment_up --terminals-file "$work/terminals" --subnet "198.18.0.0/$prefix" --sim "$sim"
  range=198.18.0.0/$prefix
  echo "--- $range: $addresses addresses, 300 terminals"
  measure "halvanectl scan" "$addresses" "$ctl" scan "$range" --no-progress
  settle
  measure "nmap -n -sS -p 34918 -T4" "$addresses" nmap -n -sS -p 34918 -T4 "$range"
  if ((prefix >= 20)); then
    settle
    measure "halvanectl scan --system-arp" "$addresses" "$ctl" scan "$range" --system-arp --no-progress
  fi
  segment_down
done
