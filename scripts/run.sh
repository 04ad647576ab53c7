#!/usr/bin/env bash
# The project's run command: installs what is missing, builds the tool, starts a simulated terminal on
# 127.0.0.1 and opens HalvaneConfig.exe under Wine. Without a display it runs on a virtual one and saves
# a screenshot to build/screenshot.png.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/install-deps.sh
cmake --preset windows >/dev/null
cmake --build --preset windows
cmake --preset native >/dev/null
cmake --build --preset native --target halvane-sim

export WINEDEBUG=-all
export WINEPREFIX="$root/build/wineprefix-run"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
}
trap cleanup EXIT

if [[ ! -d $WINEPREFIX ]]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
  # Chinese captions need a CJK font in place of the dialog font.
  for face in "宋体" "SimSun"; do
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /t REG_SZ /d "WenQuanYi Micro Hei" /f >/dev/null 2>&1
  done
  wineserver -w
fi

build/native/sim/halvane-sim --host 127.0.0.1 --log "$root/build/halvane-sim.log" &
pids+=($!)
echo "run: simulated terminal on 127.0.0.1 (exchanges logged to build/halvane-sim.log)"
echo "run: type 127.0.0.1 into the IP field (设备IP) before you click a button"

exe="$root/build/windows/app/HalvaneConfig.exe"
if [[ -n ${DISPLAY:-} ]]; then
  (cd "$root/build/windows/app" && wine explorer /desktop=HalvaneConfig,1100x700 "$exe")
else
  display=90
  while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1100x700x24 -nolisten tcp &
  pids+=($!)
  export DISPLAY=":$display"
  sleep 1
  (cd "$root/build/windows/app" && wine explorer /desktop=HalvaneConfig,1100x700 "$exe") &
  pids+=($!)
  # Wine draws its windows black in a capture of the root window: capture the dialog's own X window.
  window=""
  for _ in $(seq 1 30); do
    window=$(xdotool search --name "Halvane系统配置工具" 2>/dev/null | head -n 1) && [[ -n $window ]] && break
    sleep 1
  done
  sleep 2
  target=(-root)
  [[ -n $window ]] && target=(-id "$window")
  xwd -silent "${target[@]}" | convert xwd:- "$root/build/screenshot.png"
  echo "run: no display; screenshot of the running tool saved to build/screenshot.png"
fi
