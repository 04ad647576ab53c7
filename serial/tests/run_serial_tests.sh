#!/usr/bin/env bash
# Runs a serial test program under Wine on a Wine desktop of its own, with COM1, COM3 and COM10 linked
# to pseudo-terminal pairs; COM9 is left unmapped. Usage: run_serial_tests.sh <program.exe> [args...]
# Everything it starts (Wine prefix, Xvfb, socat) is its own and is ended by process id on exit.
set -euo pipefail

program=$(readlink -f "$1")
shift
readonly mapped_ports=(1 3 10)
readonly missing_port=9
readonly wait_steps=100  # of 0.1 s: bound for each start-up wait below
readonly run_limit_s=${HALVANE_SERIAL_RUN_LIMIT_S:-150}

work=$(mktemp -d /tmp/halvane-serial.XXXXXX)
started_pids=()
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

cleanup() {
  set +e
  [ -d "$WINEPREFIX" ] && wineserver -k 2>/dev/null
  for pid in "${started_pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${started_pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

wait_for() {  # wait_for <what> <test...>: polls the test until it holds or the bound runs out
  local what=$1
  shift
  for ((step = 0; step < wait_steps; step++)); do
    "$@" && return 0
    sleep 0.1
  done
  echo "run_serial_tests: gave up waiting for $what" >&2
  exit 1
}

# A display of our own; Xvfb writes the number it picked into the file.
exec {display_fd}>"$work/display"
Xvfb -displayfd "$display_fd" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
started_pids+=($!)
exec {display_fd}>&-
wait_for "the virtual display" test -s "$work/display"
export DISPLAY=":$(head -n1 "$work/display")"

wineboot -i >"$work/wineboot.log" 2>&1
wineserver -w

# Wine's mount manager links the ports it detects (/dev/ttyS0 as COM1) whenever its server starts;
# ports named in HKLM\Software\Wine\Ports take precedence, so each mapped port is named there too.
printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\n' >"$work/ports.reg"
for port in "${mapped_ports[@]}"; do
  pty="$work/com$port-pty"
  feed="$work/com$port-feed"
  socat -d -d "pty,raw,echo=0,link=$pty" "pty,raw,echo=0,link=$feed" 2>"$work/socat-com$port.log" &
  started_pids+=($!)
  wait_for "the pseudo terminals of COM$port" grep -q "starting data transfer loop" "$work/socat-com$port.log"
  printf '"COM%s"="%s"\n' "$port" "$pty" >>"$work/ports.reg"
  export "HALVANE_COM${port}_PTY=$pty" "HALVANE_COM${port}_FEED=$feed"
done
wine regedit /S "$(tr / '\\' <<<"Z:$work/ports.reg")"
wineserver -w
for port in "${mapped_ports[@]}"; do ln -sfn "$work/com$port-pty" "$WINEPREFIX/dosdevices/com$port"; done
rm -f "$WINEPREFIX/dosdevices/com$missing_port"
export HALVANE_PTY_PROBE
HALVANE_PTY_PROBE="$(dirname "$(readlink -f "$0")")/pty_probe.sh"

result="$work/result.xml"
wine_result_path="Z:$(tr / '\\' <<<"$result")"
# The Wine desktop gives the program's windows a foreground and focus that take typed keys.
timeout --kill-after=5 "$run_limit_s" \
  wine explorer /desktop=halvane-serial,800x600 "$program" "--gtest_output=xml:$wine_result_path" "$@" &
started_pids+=($!)
wait "${started_pids[-1]}" || true

if [ ! -s "$result" ]; then
  echo "run_serial_tests: the program left no result (crashed or ran out of ${run_limit_s} s)" >&2
  exit 1
fi
# The root element carries the totals of the whole run.
if ! grep -m1 '<testsuites ' "$result" | grep -q 'failures="0".*errors="0"'; then
  echo "run_serial_tests: failures in $(basename "$program")" >&2
  exit 1
fi
