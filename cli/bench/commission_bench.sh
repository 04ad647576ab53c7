#!/usr/bin/env bash
# Commissioning benchmark: a plan of verify, set-address, sync-time and door over 1,000 simulated terminals
# beside the same four single jobs run one after another with the same --jobs; the wall time of each, the
# plan / sum ratio, the CPU time of the plan, and what its journal and report cost in CPU on their own.
# Loopback only (127.0.1.1-127.0.4.232), in a network namespace of its own (needs root).
#
#   cli/bench/commission_bench.sh [BUILD_DIR]     (default build/native-bench; built with that preset if missing)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../../bench/bench_setup.sh
source "$(dirname "$0")/../../bench/bench_setup.sh"
bench_own_namespace "$@"
cd "$bench_root"
build=${1:-build/native-bench}
bench_programs "$build"
if [[ ! -x $build/bench/commission_journal_cost ]]; then cmake --build "$build" -j2 --target commission_journal_cost; fi
cost=$build/bench/commission_journal_cost

range=127.0.1.1-127.0.4.232
cport=${HALVANE_BENCH_COMMAND_PORT:-44918}
mport=${HALVANE_BENCH_MESSAGE_PORT:-44945}
runs=${HALVANE_BENCH_RUNS:-3}
jobs=${HALVANE_BENCH_JOBS:-64}

bench_work_dir
bench_start_sim 10 --hosts "$range" --command-port "$cport" --message-port "$mport" --log /dev/null
export HALVANE_JOURNAL_DIR=$work/journals

{ echo ip; for a in $(seq 1 255); do echo 127.0.1.$a; done
  for b in 2 3; do for a in $(seq 0 255); do echo 127.0.$b.$a; done; done
  for a in $(seq 0 232); do echo 127.0.4.$a; done; } >"$work/targets.csv"

common=(--targets "$work/targets.csv" --command-port "$cport" --message-port "$mport" --jobs "$jobs" --no-progress)
# A sensor delay of each job's own (the plan of run r: 10+2r, the single door job after it: 11+2r), so that
# every door step writes and none finds the terminals holding its values already.
door_values() { echo --unlock-level 0 --unlock-delay 45 --sensor-mode 1 --sensor-delay "$1"; }

# One run of halvanectl under /usr/bin/time: prints "wall user+sys".
timed() {
  /usr/bin/time -f '%e %U %S' -o "$work/time" "$ctl" "$@" >"$work/last.out" 2>"$work/last.err" || true
  awk '{ printf "%.3f %.3f", $1, $2 + $3 }' "$work/time"
}

plan_best= ; sum_best= ; plan_cpu_best= ; sum_cpu_best= ; plan_ok=
for run in $(seq "$runs"); do
  read -r -a d <<<"$(door_values $((10 + 2 * run)))"
  read -r plan_wall plan_cpu <<<"$(timed commission --steps verify,set-address,sync-time,door "${d[@]}" "${common[@]}" \
    --report "$work/plan-$run.csv")"
  plan_ok=$(grep -c ' ok ' "$work/last.out" || true)
  read -r -a d <<<"$(door_values $((11 + 2 * run)))"
  sum=0 ; sum_cpu=0
  for single in "verify" "set-address" "sync-time" "door set ${d[*]}"; do
    # shellcheck disable=SC2086  # the words of the subcommand
    read -r wall cpu <<<"$(timed $single "${common[@]}" --report "$work/single-$run.csv")"
    sum=$(awk -v a="$sum" -v b="$wall" 'BEGIN { print a + b }')
    sum_cpu=$(awk -v a="$sum_cpu" -v b="$cpu" 'BEGIN { print a + b }')
  done
  printf 'run %s: plan %.3f s wall, %.3f s CPU; four single jobs %.3f s wall, %.3f s CPU\n' \
    "$run" "$plan_wall" "$plan_cpu" "$sum" "$sum_cpu"
  if [[ -z $plan_best ]] || awk -v t="$plan_wall" -v b="$plan_best" 'BEGIN { exit !(t < b) }'; then
    plan_best=$plan_wall; plan_cpu_best=$plan_cpu
  fi
  if [[ -z $sum_best ]] || awk -v t="$sum" -v b="$sum_best" 'BEGIN { exit !(t < b) }'; then
    sum_best=$sum; sum_cpu_best=$sum_cpu
  fi
done
journal_cost=$("$cost" --terminals 1000 --folder "$work/cost")
journal_cpu=$(echo "$journal_cost" | sed -E 's/.*: ([0-9.]+) s CPU.*/\1/')

echo "commission: halvane-sim --hosts $range (1000 terminals), --jobs $jobs, best of $runs runs"
printf 'plan verify,set-address,sync-time,door:  %s s wall (%s terminals ok), %s s CPU\n' "$plan_best" "$plan_ok" "$plan_cpu_best"
printf 'four single jobs one after another:      %s s wall, %s s CPU\n' "$sum_best" "$sum_cpu_best"
awk -v p="$plan_best" -v s="$sum_best" 'BEGIN { printf "plan / sum of the single jobs: %.3f\n", p / s }'
echo "$journal_cost"
awk -v c="$journal_cpu" -v p="$plan_cpu_best" \
  'BEGIN { printf "plan CPU without journal and report: %.3f s; they add %.1f%%\n", p - c, 100 * c / (p - c) }'
