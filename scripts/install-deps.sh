#!/usr/bin/env bash
# Installs, on Debian, whatever the build and the tests need and is not there yet (needs root for apt-get).
set -euo pipefail

packages=(
  cmake ninja-build g++ python3 git ccache
  googletest libbenchmark-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools
  wine wine64 xvfb x11-apps imagemagick xdotool socat fonts-wqy-microhei
  libcli11-dev libfmt-dev nlohmann-json3-dev
  nmap iproute2 nftables util-linux procps
  unzip man-db help2man lintian  # the release: the ZIP listed, the manual pages written and formatted, the package linted
  clang libclang-rt-14-dev  # libFuzzer: Debian 12 ships its runtime for clang 14 in libclang-rt-14-dev
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

if ((${#missing[@]} == 0)); then
  echo "install-deps: everything is installed"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
if [[ $(id -u) -ne 0 ]]; then
  echo "install-deps: run as root (or with sudo) to install packages" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}"
