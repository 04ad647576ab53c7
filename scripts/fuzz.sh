#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer, ASan, UBSan) and runs each fuzz target for SECONDS (default 60),
# then prints per target its executions, coverage and findings. Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
# Exits 1 when any target found something; the inputs are in build/fuzz-runs/findings/TARGET/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift $(($# > 0 ? 1 : 0))
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(client_replies sim_requests csv_reader address_parsers halvanectl_options sim_options journal_reader card_files)
fi

echo "=== fuzz: configure and build"
cmake --preset fuzz >/dev/null
# Only the fuzz targets run here, and what they link: the preset's programs are built and tested elsewhere.
cmake --build --preset fuzz --target "${targets[@]/#/fuzz_}"

work=build/fuzz-runs
found_any=0
summary=()
for target in "${targets[@]}"; do
  corpus=$work/corpus/$target     # grows from run to run; the seeds in fuzz/corpus stay as they are
  findings=$work/findings/$target
  log=$work/$target.log
  rm -rf "$findings"
  mkdir -p "$corpus" "$findings"
  echo "=== fuzz: $target for $seconds s"
  status=0
  build/fuzz/fuzz/fuzz_"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$corpus" "fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -n 1 || true)
  count=$(find "$findings" -type f | wc -l)
  if ((status != 0 || count > 0)); then
    found_any=1
    grep -E '^(==[0-9]+==ERROR|SUMMARY|fuzz:)' "$log" | head -n 5 || true
  fi
  summary+=("$(printf '%-20s %12s executions  %-22s findings: %s' "$target" "${executions:-?}" "${coverage:-cov: ?}" "$count")")
done

echo "=== fuzz: ${seconds} s per target"
printf '%s\n' "${summary[@]}"
if ((found_any)); then
  echo "fuzz: findings above; each one's input is in $work/findings/TARGET/ (log: $work/TARGET.log)" >&2
  exit 1
fi
