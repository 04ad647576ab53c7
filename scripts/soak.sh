#!/usr/bin/env bash
# The long soak: OPS operations (default 10,000) natively, then OPS/5 (default 2,000) of the Windows build under
# Wine. Builds what it needs; as root it runs in a network namespace that has only loopback.
# Usage: scripts/soak.sh [OPS] [SEED]   (without SEED each run draws one and prints it)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
ops=${1:-10000}
seed_args=()
[[ $# -ge 2 ]] && seed_args=(--seed "$2")

isolate=()
if [[ $(id -u) -eq 0 ]] && unshare --net true 2>/dev/null; then
  isolate=(unshare --net bash -c 'ip link set lo up && exec "$@"' isolated)
fi

for preset in native windows; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target halvane-soak
done

echo "=== native: $ops operations"
"${isolate[@]}" build/native/soak/halvane-soak --operations "$ops" --per-operation 20 "${seed_args[@]}"

source scripts/wine_prefix.sh
echo "=== windows (Wine): $((ops / 5)) operations"
"${isolate[@]}" wine build/windows/soak/halvane-soak.exe --operations "$((ops / 5))" --per-operation 10 "${seed_args[@]}"
wineserver -k 2>/dev/null || true
