#!/usr/bin/env bash
# Retakes the user guide's screenshots (docs/guide/*.png) from the real windows under Wine on a virtual
# display, against simulated terminals on loopback, inside a network namespace of its own (run as root).
#
#   scripts/screenshots.sh [--from WORK]     # WORK: scripts/release.sh's work folder (default build/release)
#
# It uses the programs that release.sh built there: windows/app/HalvaneConfig.exe and linux/sim/halvane-sim.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

work=$root/build/release
isolated=0
while (($#)); do
  case $1 in
    --from) work=$(realpath -m "$2"); shift 2 ;;
    --isolated) isolated=1; shift ;;
    *) echo "screenshots: unknown argument '$1'" >&2; exit 2 ;;
  esac
done

# Only loopback exists in here: the tool cannot reach any address but the simulated terminals'.
if ((isolated == 0)); then
  if [[ $(id -u) -ne 0 ]] || ! unshare --net true 2>/dev/null; then
    echo "screenshots: needs root and unshare --net (a network namespace with only loopback)" >&2
    exit 2
  fi
  exec unshare --net bash -c 'ip link set lo up && exec "$0" --isolated --from "$1"' "$0" "$work"
fi

exe=$work/windows/app/HalvaneConfig.exe
sim=$work/linux/sim/halvane-sim
for program in "$exe" "$sim"; do
  [[ -x $program || -f $program ]] || { echo "screenshots: $program is missing: run scripts/release.sh first" >&2; exit 2; }
done

scratch=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

display=9
while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=":$display"
sleep 1

source scripts/wine_prefix.sh
# Chinese captions need a CJK font in place of the dialogs' "宋体".
for face in "宋体" "SimSun"; do
  timeout 60 wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /t REG_SZ /d "WenQuanYi Micro Hei" /f \
    >/dev/null 2>&1
done

# 18 terminals that answer; the list also names 2 addresses where nothing listens and 1 bad row.
"$sim" --hosts 127.0.1.1-127.0.1.18 --log "$scratch/sim.log" >"$scratch/sim.out" 2>&1 &
pids+=($!)
for _ in $(seq 50); do grep -q "listening" "$scratch/sim.out" && break; sleep 0.2; done
{
  printf '\xef\xbb\xbf设备IP,设备类型,区,栋,单元,房号,设备编号\r\n'
  for host in $(seq 1 20); do printf '127.0.1.%d,室内分机,01,01,01,%04d,01\r\n' "$host" "$((100 + host))"; done
  printf '127.0.1.300,室内分机,01,01,01,0121,01\r\n'
} >"$scratch/楼栋列表.csv"
# The tool's default file paths come from its working folder: a short one inside the prefix, "C:\Halvane".
folder=$WINEPREFIX/drive_c/Halvane
rm -rf "$folder"
mkdir -p "$folder"
cp "$scratch/楼栋列表.csv" "$folder/"

# The desktop window of a Wine virtual desktop holds every window of the tool, message boxes included.
desktop_window() {
  local name=$1 window=""
  for _ in $(seq 60); do
    window=$(xdotool search --name "^$name - " 2>/dev/null | head -n 1) && [[ -n $window ]] && break
    sleep 0.5
  done
  echo "$window"
}
wait_for_window() {
  for _ in $(seq 60); do
    xdotool search --name "$1" >/dev/null 2>&1 && return 0
    sleep 0.5
  done
  echo "screenshots: no window '$1' appeared" >&2
  return 1
}
shoot() {
  local window=$1 file=$2
  xwd -silent -id "$window" | convert xwd:- -strip -colors 64 "PNG8:$file"
  echo "screenshots: $file ($(stat -c %s "$file") bytes)"
}
mkdir -p docs/guide

# The main dialog with a simulated terminal's address, then its answer to 设备验证.
(cd "$folder" && wine explorer /desktop=HalvaneMain,1000x560 "$(winepath -w "$exe")" >/dev/null 2>&1) &
pids+=($!)
wait_for_window "Halvane系统配置工具"
sleep 2
main=$(xdotool search --name "Halvane系统配置工具" | head -n 1)
xdotool windowfocus --sync "$main" 2>/dev/null || true
# The focus starts in the IP field: empty it, type the address, then Tab to 设备验证 and press it.
xdotool key --delay 30 End $(printf 'BackSpace %.0s' $(seq 16))
xdotool type --delay 50 "127.0.1.1"
sleep 1
shoot "$(desktop_window HalvaneMain)" docs/guide/main-dialog.png
xdotool key --delay 100 Tab space
# The message box is a window of its own (a capture of the desktop shows it black), titled with the program's name.
wait_for_window "^HalvaneConfig$"
sleep 1
shoot "$(xdotool search --name "^HalvaneConfig$" | head -n 1)" docs/guide/verify-message.png
xdotool key Return
sleep 1
wineserver -k 2>/dev/null || true
sleep 1

# The fleet window after a verify of the whole list (开始 is Alt+G).
(cd "$folder" && wine explorer /desktop=HalvaneFleet,1100x680 "$(winepath -w "$exe")" /fleet 'C:\Halvane\楼栋列表.csv' \
  >/dev/null 2>&1) &
pids+=($!)
wait_for_window "批量配置"
sleep 3
fleet=$(xdotool search --name "批量配置" | head -n 1)
xdotool windowfocus --sync "$fleet" 2>/dev/null || true
xdotool key alt+g
sleep 8
shoot "$(desktop_window HalvaneFleet)" docs/guide/fleet-window.png
wineserver -k 2>/dev/null || true
sleep 1

# The card window after a roster's sync to a building's doors: two unit door stations, a villa unit, a gate.
"$sim" --hosts 127.0.2.1-127.0.2.4 --log "$scratch/sim-doors.log" >"$scratch/sim-doors.out" 2>&1 &
pids+=($!)
for _ in $(seq 50); do grep -q "listening" "$scratch/sim-doors.out" && break; sleep 0.2; done
{
  printf '\xef\xbb\xbf设备IP,设备类型,区,栋,单元,房号\r\n'
  printf '127.0.2.1,单元门口机,01,01,01,\r\n127.0.2.2,单元门口机,01,01,02,\r\n'
  printf '127.0.2.3,别墅机,01,02,01,0101\r\n127.0.2.4,围墙机,01,01,01,\r\n'
} >"$folder/doors.csv"
{
  printf '\xef\xbb\xbf卡号,区,栋,单元,房号,持卡人,备注\r\n'
  printf '3051201,01,01,01,0101,张伟,\r\n3051202,01,01,01,0102,王芳,\r\n3051203,01,01,01,0201,李娜,\r\n'
  printf '3051204,01,01,02,0101,刘洋,\r\n3051205,01,01,02,0302,陈静,备用卡\r\n3051206,01,02,01,0101,赵磊,\r\n'
  printf '3051207,,,,,物业,只开大门\r\n'
} >"$folder/cards.csv"
(cd "$folder" && wine explorer /desktop=HalvaneCards,1100x700 "$(winepath -w "$exe")" /fleet 'C:\Halvane\doors.csv' \
  >/dev/null 2>&1) &
pids+=($!)
wait_for_window "批量配置"
sleep 3
fleet=$(xdotool search --name "批量配置" | head -n 1)
xdotool windowfocus --sync "$fleet" 2>/dev/null || true
# 门禁卡 is Alt+X; in it 导入名单 is Alt+I (the picker starts in its file name), 同步 Alt+Y, and the question's 是 Y.
xdotool key alt+x
wait_for_window "门禁卡"
sleep 2
xdotool key alt+i
sleep 2
xdotool type --delay 50 'C:\Halvane\cards.csv'
xdotool key Return
sleep 2
xdotool key alt+y
wait_for_window "^HalvaneConfig$"
sleep 1
xdotool key y
sleep 5
# A window owned by another is an X window of its own (a capture of the desktop shows it black), as a message box.
shoot "$(xdotool search --name "^门禁卡$" | head -n 1)" docs/guide/card-window.png
echo "screenshots: done"
