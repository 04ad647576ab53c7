# The set-up the benchmark scripts share, sourced by them: a network namespace of their own, the programs they
# time, a scratch directory, the simulator they run against, and the clock. Loopback addresses only.
# shellcheck shell=bash disable=SC2034  # ctl, sim, work and bench_root are for the sourcing script

bench_script=$(realpath "${BASH_SOURCE[1]}")
bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Runs the calling script again inside a network namespace of its own, unless it already runs in one, and brings
# its loopback up: nothing else is reachable there, and nft rules made there vanish with it. Needs root.
# Call with the script's arguments.
bench_own_namespace() {
  if [[ -z ${HALVANE_BENCH_NS:-} ]]; then
    exec unshare --net env HALVANE_BENCH_NS=1 bash "$bench_script" "$@"
  fi
  ip link set lo up
}

# Sets ctl and sim to halvanectl and halvane-sim in build directory $1 (relative to the source tree), building
# them with preset native-bench when either is missing.
bench_programs() {
  local build=$1
  if [[ ! -x $build/cli/halvanectl || ! -x $build/sim/halvane-sim ]]; then
    cmake --preset native-bench -B "$build" >/dev/null
    cmake --build "$build" -j2 --target halvanectl halvane-sim
  fi
  ctl=$build/cli/halvanectl
  sim=$build/sim/halvane-sim
}

# Sets work to a fresh scratch directory; on exit the simulator is stopped and the directory removed.
bench_work_dir() {
  work=$(mktemp -d)
  sim_pid=
  trap bench_cleanup EXIT
}

bench_cleanup() {
  if [[ -n $sim_pid ]]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}

# Starts $sim with the arguments after $1, its output in $work/sim.out, and waits at most $1 seconds for its
# ready line (a fleet of thousands takes a while); sets sim_pid. Exits with the simulator's output if it
# never gets ready.
bench_start_sim() {
  local seconds=$1
  shift
  "$sim" "$@" >"$work/sim.out" 2>&1 &
  sim_pid=$!
  for _ in $(seq $((seconds * 10))); do
    grep -q "listening" "$work/sim.out" 2>/dev/null && return 0
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -q "listening" "$work/sim.out" && return 0
  cat "$work/sim.out" >&2
  echo "halvane-sim $* did not start" >&2
  exit 1
}

now() { date +%s.%N; }
# Seconds since $1 (a value of now), with two decimals.
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }
