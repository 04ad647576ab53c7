# Sourced by the test and soak scripts: the Windows build's console programs run under Wine in a prefix of
# this build's own, made on first use. Expects $root, the repository's top folder.
export WINEDEBUG=-all
export WINEPREFIX="$root/build/wineprefix"
if [[ ! -d $WINEPREFIX ]]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w || true
fi
