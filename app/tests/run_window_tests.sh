#!/usr/bin/env bash
# Runs the window tests of HalvaneConfig.exe under Wine: own prefix, own Xvfb display, a Wine virtual desktop.
#
# Usage: run_window_tests.sh WINDOW_TESTS_EXE HALVANE_CONFIG_EXE [GTEST_ARGS...]
#
# Every Wine process of the prefix runs on one virtual desktop (set in the prefix's registry), so the test
# program, the tool it starts and the message boxes all share it, and the test program's exit code comes back
# straight from `wine` (it does not through `wine explorer /desktop=...`).
# As root, the run moves into a network namespace of its own with only loopback up (set
# HALVANE_WINDOW_TESTS_NETNS=0 to skip that), so nothing the tests send can leave the machine.
#
# With socat, COM5 is linked to a pseudo-terminal pair for the card reader (HALVANE_CARD_READER_PORT, and
# HALVANE_CARD_READER_FEED: the other end, where bytes written arrive on COM5).
#
# Environment: HALVANE_NATIVE_SIM (halvane-sim of the native build: started here on the addresses
# HALVANE_NATIVE_SIM_HOSTS names to the tests, for those that need terminals outside Wine),
# HALVANE_WINDOW_TESTS_TIMEOUT (seconds for the test program, default 1800: a guard against a hang; a run
# takes 3 to 6 minutes on a 2-core machine, quiet or busy),
# HALVANE_WINDOW_TESTS_DPI (the display's dpi for the whole run, e.g. 144 for a scale of 150 %; default 96),
# HALVANE_WINDOW_TESTS_KEEP=1 keeps the scratch folder (prefix, Xvfb log, results.xml) for a look afterwards.
set -u

if [[ $# -lt 2 ]]; then
  echo "usage: $0 WINDOW_TESTS_EXE HALVANE_CONFIG_EXE [GTEST_ARGS...]" >&2
  exit 2
fi
tests_exe=$(readlink -f "$1")
tool_exe=$(readlink -f "$2")
shift 2
for file in "$tests_exe" "$tool_exe"; do
  if [[ ! -f $file ]]; then
    echo "run_window_tests: no such file: $file" >&2
    exit 2
  fi
done

# Only loopback: re-run this script inside a fresh network namespace when we may.
if [[ ${HALVANE_WINDOW_TESTS_NETNS:-1} == 1 && -z ${HALVANE_IN_OWN_NETNS:-} && $(id -u) == 0 ]] &&
  command -v unshare >/dev/null && command -v ip >/dev/null && unshare --net true 2>/dev/null; then
  exec unshare --net -- env HALVANE_IN_OWN_NETNS=1 bash "$0" "$tests_exe" "$tool_exe" "$@"
fi
if [[ -n ${HALVANE_IN_OWN_NETNS:-} ]]; then
  ip link set lo up || { echo "run_window_tests: cannot bring up loopback" >&2; exit 2; }
  echo "run_window_tests: running in a network namespace of its own (loopback only)"
fi

for tool in wine wineboot wineserver winepath Xvfb timeout; do
  if ! command -v "$tool" >/dev/null; then
    echo "run_window_tests: $tool is missing" >&2
    exit 2
  fi
done

dpi=${HALVANE_WINDOW_TESTS_DPI:-96}
if [[ ! $dpi =~ ^[0-9]+$ ]] || ((dpi < 96 || dpi > 480)); then
  echo "run_window_tests: HALVANE_WINDOW_TESTS_DPI must be a dpi from 96 to 480, not '$dpi'" >&2
  exit 2
fi
# The screen and the desktop grow with the scale, as a real display's pixels do: the windows fit as at 96 dpi.
screen_size="$((1280 * dpi / 96))x$((800 * dpi / 96))"
desktop_size="$((1024 * dpi / 96))x$((700 * dpi / 96))"

scratch=$(mktemp -d /tmp/halvane-window-tests.XXXXXX)
export WINEPREFIX=$scratch/prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko install prompts in a fresh prefix
export LANG=C.UTF-8                          # the registry values below hold Chinese names
xvfb_pid=""
native_sim_pid=""
socat_pid=""

cleanup() {
  local status=$?
  # Only what this script started: the Wine server of its own prefix (and with it every process of the
  # prefix) and its own Xvfb.
  if [[ -d $WINEPREFIX ]]; then
    timeout 20 wineserver -k 2>/dev/null
    timeout 20 wineserver -w 2>/dev/null
  fi
  if [[ -n $socat_pid ]]; then
    kill "$socat_pid" 2>/dev/null
    wait "$socat_pid" 2>/dev/null
  fi
  if [[ -n $native_sim_pid ]]; then
    kill "$native_sim_pid" 2>/dev/null
    wait "$native_sim_pid" 2>/dev/null
  fi
  if [[ -n $xvfb_pid ]]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  if [[ ${HALVANE_WINDOW_TESTS_KEEP:-0} == 1 ]]; then
    echo "run_window_tests: scratch folder kept: $scratch"
  else
    rm -rf "$scratch"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A display of our own: Xvfb picks a free number and writes it to the file. The waits for helpers to start
# (60 s each) only guard against a hang: a busy machine may be slow to start them.
: >"$scratch/display"
Xvfb -displayfd 3 -screen 0 "${screen_size}x24" -nolisten tcp 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 600); do
  [[ -s $scratch/display ]] && break
  sleep 0.1
done
if [[ ! -s $scratch/display ]]; then
  echo "run_window_tests: Xvfb did not start" >&2
  cat "$scratch/xvfb.log" >&2
  exit 2
fi
export DISPLAY=":$(head -n1 "$scratch/display")"
echo "run_window_tests: Xvfb on display $DISPLAY, prefix $WINEPREFIX"

started=$(date +%s)
if ! timeout 180 wineboot -i >"$scratch/wineboot.log" 2>&1; then
  echo "run_window_tests: wineboot failed" >&2
  cat "$scratch/wineboot.log" >&2
  exit 2
fi

# Chinese texts need a CJK font in place of the dialogs' "宋体"; the desktop makes frames and captions
# appear without a window manager and keeps every process of the prefix on one desktop.
reg_add() {
  timeout 60 wine reg add "$1" /v "$2" /t REG_SZ /d "$3" /f >/dev/null 2>&1 ||
    { echo "run_window_tests: reg add $1 $2 failed" >&2; exit 2; }
}
reg_add 'HKCU\Software\Wine\Fonts\Replacements' '宋体' 'WenQuanYi Micro Hei'
reg_add 'HKCU\Software\Wine\Fonts\Replacements' 'SimSun' 'WenQuanYi Micro Hei'
reg_add 'HKCU\Software\Wine\Explorer' 'Desktop' 'HalvaneTests'
reg_add 'HKCU\Software\Wine\Explorer\Desktops' 'HalvaneTests' "$desktop_size"
timeout 60 wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1 ||
  { echo "run_window_tests: setting the dpi failed" >&2; exit 2; }
echo "run_window_tests: prefix ready in $(($(date +%s) - started)) s, $dpi dpi"

# The card reader's port: a pseudo-terminal pair, one end as COM5. A port named in HKLM\Software\Wine\Ports
# wins over the serial devices Wine's mount manager links whenever its server starts; the link itself takes
# effect at once.
if command -v socat >/dev/null; then
  reader_pty=$scratch/com5-pty
  reader_feed=$scratch/com5-feed
  socat -d -d "pty,raw,echo=0,link=$reader_pty" "pty,raw,echo=0,link=$reader_feed" 2>"$scratch/socat.log" &
  socat_pid=$!
  for _ in $(seq 600); do
    grep -q "starting data transfer loop" "$scratch/socat.log" && break
    kill -0 "$socat_pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -q "starting data transfer loop" "$scratch/socat.log"; then
    echo "run_window_tests: socat did not make the card reader's port" >&2
    cat "$scratch/socat.log" >&2
    exit 2
  fi
  reg_add 'HKLM\Software\Wine\Ports' 'COM5' "$reader_pty"
  timeout 60 wineserver -w
  ln -sfn "$reader_pty" "$WINEPREFIX/dosdevices/com5"
  export HALVANE_CARD_READER_PORT=5 HALVANE_CARD_READER_FEED=$reader_feed
else
  echo "run_window_tests: no socat: the card reader's port is not made (its tests fail)"
fi

# Terminals outside Wine for the test that loads the machine (the fleet window's responsiveness during
# uploads): the native simulator's sockets cost the Wine server nothing, as real terminals on a LAN would.
if [[ -n ${HALVANE_NATIVE_SIM:-} ]]; then
  if [[ ! -x $HALVANE_NATIVE_SIM ]]; then
    echo "run_window_tests: HALVANE_NATIVE_SIM: no such program: $HALVANE_NATIVE_SIM" >&2
    exit 2
  fi
  export HALVANE_NATIVE_SIM_HOSTS=127.0.125.1-127.0.125.20
  "$HALVANE_NATIVE_SIM" --hosts "$HALVANE_NATIVE_SIM_HOSTS" --log /dev/null >"$scratch/native-sim.log" 2>&1 &
  native_sim_pid=$!
  for _ in $(seq 600); do
    grep -q "listening on" "$scratch/native-sim.log" && break
    kill -0 "$native_sim_pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -q "listening on" "$scratch/native-sim.log"; then
    echo "run_window_tests: the native simulator did not start" >&2
    cat "$scratch/native-sim.log" >&2
    exit 2
  fi
fi

results_unix=$scratch/results.xml
results_win=$(winepath -w "$results_unix")
HALVANE_TOOL_EXE=$(winepath -w "$tool_exe")
export HALVANE_TOOL_EXE

started=$(date +%s)
timeout --kill-after=15 "${HALVANE_WINDOW_TESTS_TIMEOUT:-1800}" \
  wine "$tests_exe" "--gtest_output=xml:$results_win" "$@"
rc=$?
echo "run_window_tests: test program ended with $rc after $(($(date +%s) - started)) s"

# The exit code is the verdict; the XML report backs it up (a crash or a time-out leaves none).
if [[ ! -s $results_unix ]]; then
  echo "run_window_tests: no test report was written" >&2
  [[ $rc == 0 ]] && rc=1
elif grep -qE '<testsuites [^>]*(failures|errors)="[1-9]' "$results_unix"; then
  [[ $rc == 0 ]] && rc=1
fi
exit "$rc"
