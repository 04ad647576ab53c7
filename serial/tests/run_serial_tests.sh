#!/usr/bin/env bash
# Runs a serial test program under Wine on a virtual desktop of its own, with COM1, COM3 and COM10 linked
# to pseudo-terminal pairs and COM9 left unmapped.
# Usage: run_serial_tests.sh [--tool HalvaneConfig.exe] [--plain] <program.exe> [args...]
#   --tool   the tool the window tests drive (HALVANE_TOOL_EXE)
#   --plain  a program that is not a GoogleTest one (the benchmark): its exit code is the verdict
# Everything it starts (Wine prefix and its server, Xvfb, socat) is its own and is ended by id on exit.
set -euo pipefail

tool=""
plain=0
while [ $# -gt 0 ]; do
  case $1 in
    --tool) tool=$(readlink -f "$2"); shift 2 ;;
    --plain) plain=1; shift ;;
    *) break ;;
  esac
done
program=$(readlink -f "$1")
shift
readonly mapped_ports=(1 3 10)
readonly missing_port=9
readonly wait_steps=100  # of 0.1 s: bound for each start-up wait below
readonly run_limit_s=${HALVANE_SERIAL_RUN_LIMIT_S:-300}

work=$(mktemp -d /tmp/halvane-serial.XXXXXX)
started_pids=()
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

cleanup() {
  set +e
  [ -d "$WINEPREFIX" ] && timeout 20 wineserver -k 2>/dev/null
  for pid in "${started_pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${started_pids[@]}"; do wait "$pid" 2>/dev/null; done
  if [ "${HALVANE_SERIAL_KEEP:-0}" = 1 ]; then echo "run_serial_tests: kept $work"; else rm -rf "$work"; fi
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
windows_path() { printf 'Z:%s' "$(tr / '\\' <<<"$1")"; }

# A display of our own; Xvfb writes the number it picked into the file.
exec {display_fd}>"$work/display"
Xvfb -displayfd "$display_fd" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
started_pids+=($!)
exec {display_fd}>&-
wait_for "the virtual display" test -s "$work/display"
export DISPLAY=":$(head -n1 "$work/display")"

timeout 180 wineboot -i >"$work/wineboot.log" 2>&1
timeout 60 wineserver -w

# Every process of the prefix runs on one Wine desktop, where typed keys reach the focused window and
# the test program sees the tool's windows. Wine's mount manager links the serial ports it detects
# (/dev/ttyS0 as COM1) whenever its server starts, but ports named in HKLM\Software\Wine\Ports win.
cat >"$work/settings.reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Explorer]
"Desktop"="HalvaneSerial"

[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]
"HalvaneSerial"="1024x700"

[HKEY_LOCAL_MACHINE\Software\Wine\Ports]
REG
for port in "${mapped_ports[@]}"; do
  pty="$work/com$port-pty"
  feed="$work/com$port-feed"
  socat -d -d "pty,raw,echo=0,link=$pty" "pty,raw,echo=0,link=$feed" 2>"$work/socat-com$port.log" &
  started_pids+=($!)
  wait_for "the pseudo terminals of COM$port" grep -q "starting data transfer loop" "$work/socat-com$port.log"
  printf '"COM%s"="%s"\n' "$port" "$pty" >>"$work/settings.reg"
  export "HALVANE_COM${port}_PTY=$pty" "HALVANE_COM${port}_FEED=$feed"
done
timeout 60 wine regedit /S "$(windows_path "$work/settings.reg")"
timeout 60 wineserver -w
for port in "${mapped_ports[@]}"; do ln -sfn "$work/com$port-pty" "$WINEPREFIX/dosdevices/com$port"; done
rm -f "$WINEPREFIX/dosdevices/com$missing_port"

HALVANE_PTY_PROBE="$(dirname "$(readlink -f "$0")")/pty_probe.sh"
export HALVANE_PTY_PROBE
if [ -n "$tool" ]; then
  HALVANE_TOOL_EXE=$(windows_path "$tool")
  export HALVANE_TOOL_EXE
fi

# A server of our own in the foreground: its process id is known (the benchmark reads its CPU time).
wineserver -f -p &
started_pids+=($!)
export HALVANE_WINESERVER_PID=$!

if [ "$plain" = 1 ]; then
  timeout --kill-after=5 "$run_limit_s" wine "$program" "$@"
  exit
fi
result="$work/result.xml"
rc=0
timeout --kill-after=5 "$run_limit_s" wine "$program" "--gtest_output=xml:$(windows_path "$result")" "$@" || rc=$?
if [ ! -s "$result" ]; then
  echo "run_serial_tests: the program left no result (crashed or ran out of ${run_limit_s} s)" >&2
  exit 1
fi
# The root element carries the totals of the whole run.
if grep -m1 '<testsuites ' "$result" | grep -qE '(failures|errors)="[1-9]'; then
  [ "$rc" = 0 ] && rc=1
fi
exit "$rc"
