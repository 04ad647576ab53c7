#!/usr/bin/env bash
# Builds a release from the committed tree: the Windows ZIP and the Debian package in dist/ with SHA256SUMS.
# The same commit gives the same bytes, whatever the folder and the time of the build.
#
#   scripts/release.sh [--out DIR] [--work DIR] [--only windows|linux] [--allow-dirty]
#
# --out    where the archives and SHA256SUMS go (default dist/)
# --work   the build's own folder, emptied first (default build/release); never a preset's build tree
# --only   build one of the two archives (the tests compare a second Windows build with the first)
# --allow-dirty  build the working tree's files as they are, with a warning, instead of refusing
set -euo pipefail
cd "$(dirname "$0")/.."
# A release is compiled afresh, never from a compiler cache: the release check compares two real builds.
unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER
root=$PWD

out=$root/dist
work=$root/build/release
only=""
allow_dirty=0
while (($#)); do
  case $1 in
    --out) out=$(realpath -m "$2"); shift 2 ;;
    --work) work=$(realpath -m "$2"); shift 2 ;;
    --only) only=$2; shift 2 ;;
    --allow-dirty) allow_dirty=1; shift ;;
    *) echo "release: unknown argument '$1' (see the top of scripts/release.sh)" >&2; exit 2 ;;
  esac
done
case $only in "" | windows | linux) ;; *) echo "release: --only takes windows or linux" >&2; exit 2 ;; esac
for preset_tree in "$root/build/native" "$root/build/windows" "$root/build"; do
  if [[ $work == "$preset_tree" ]]; then
    echo "release: $work is a preset's build tree; choose another --work" >&2
    exit 2
  fi
done

# Everything that could differ between two machines or two runs is fixed here.
export LC_ALL=C.UTF-8 TZ=UTC
umask 022
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
commit=$(git rev-parse --short HEAD)

if [[ -n $(git status --porcelain --untracked-files=normal) ]]; then
  if ((allow_dirty == 0)); then
    echo "release: the working tree has changes that are not committed:" >&2
    git status --short >&2
    echo "release: commit them (or give --allow-dirty for a build that is not a release)" >&2
    exit 1
  fi
  echo "release: WARNING: building uncommitted changes on top of $commit; this is not a release" >&2
fi

# The sources, exported into the work folder: the build sees exactly the tree's files and nothing else.
rm -rf "$work"
mkdir -p "$work/src" "$out"
if ((allow_dirty)); then
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [[ -e $file ]] && printf '%s\0' "$file"; done |
    tar --null -T - -cf - | tar -xf - -C "$work/src"
else
  git archive --format=tar HEAD | tar -xf - -C "$work/src"
fi
# Files keep one time in whatever the packages take from the sources.
find "$work/src" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

version=$(sed -n 's/^project(HalvaneConfig VERSION \([0-9.]*\).*/\1/p' "$work/src/CMakeLists.txt")
echo "release: HalvaneConfig $version from commit $commit (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH) in $work"

jobs=${HALVANE_RELEASE_JOBS:-2}
configure_options=(
  -G Ninja -DCMAKE_BUILD_TYPE=Release -DHALVANE_BUILD_TESTS=OFF -DHALVANE_REPRODUCIBLE=ON
  # -O2 as distributions build: nothing here gains from -O3, and the release builds in less time.
  "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG"
  # The packages build only what they install, not every program of the tree.
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
  # A few large sources per library instead of one per file: the shared headers are read once, not each time.
  -DCMAKE_UNITY_BUILD=ON
)

# One build and its package: configure, build the installed programs, stage, give the staged files the
# commit's time, pack.
package() {
  local name=$1 generator=$2
  shift 2
  local tree=$work/$name
  cmake -S "$work/src" -B "$tree" "${configure_options[@]}" "$@" >"$work/$name-configure.log"
  nice cmake --build "$tree" -j "$jobs" --target "${targets[@]}"
  (cd "$tree" && cpack -G "$generator" >"$work/$name-cpack.log") || {
    cat "$work/$name-cpack.log" >&2
    return 1
  }
}

if [[ $only != linux ]]; then
  targets=(HalvaneConfig halvanectl halvane-sim)
  package windows ZIP -DCMAKE_TOOLCHAIN_FILE="$work/src/cmake/mingw-w64-x86_64.cmake"
  cp "$work/windows/packages/HalvaneConfig-$version-win64.zip" "$out/"
  # CPack stores the entries in the order the file system lists them; name order is the same everywhere.
  python3 "$work/src/scripts/sort_zip.py" "$out/HalvaneConfig-$version-win64.zip"
fi
if [[ $only != windows ]]; then
  targets=(halvanectl halvane-sim halvane_package_docs)
  package linux DEB
  cp "$work/linux/packages/"halvane-tools_"$version"_*.deb "$out/"
fi

# Checksums over what dist/ holds, by name.
(cd "$out" && rm -f SHA256SUMS && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%f\n' | sort |
  xargs -d '\n' sha256sum >SHA256SUMS)
echo "release: written to $out:"
(cd "$out" && ls -l)
