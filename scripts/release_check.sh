#!/usr/bin/env bash
# The release test (run by scripts/test.sh): builds the release, builds the Windows programs a second time in
# another folder and compares the bytes, and checks what the ZIP and the Debian package hold and that every
# program names the project's version.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

check=$root/build/release-check
rm -rf "$check"
mkdir -p "$check"
failures=0
fail() {
  echo "release_check: FAILED: $*" >&2
  failures=$((failures + 1))
}

version=$(sed -n 's/^project(HalvaneConfig VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[[ -n $version ]] || { echo "release_check: no version in CMakeLists.txt" >&2; exit 1; }
zip_name=HalvaneConfig-$version-win64.zip
deb_name=halvane-tools_${version}_amd64.deb

# A tree with uncommitted changes is built as it is (release.sh warns); a clean one is the release itself.
started=$(date +%s)
scripts/release.sh --allow-dirty --work "$check/first" --out "$check/dist"
first_done=$(date +%s)
# The second build: another folder, another time, only what is compared.
scripts/release.sh --allow-dirty --only windows --work "$check/second" --out "$check/dist-second"
second_done=$(date +%s)
echo "release_check: first release $((first_done - started)) s, second Windows build $((second_done - first_done)) s"

# What dist/ holds, and its checksums.
expected_dist=$(printf '%s\n' "$zip_name" SHA256SUMS "$deb_name")
actual_dist=$(ls "$check/dist" | LC_ALL=C sort)
[[ $actual_dist == "$expected_dist" ]] || fail "dist holds:"$'\n'"$actual_dist"$'\n'"expected:"$'\n'"$expected_dist"
(cd "$check/dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the files"
[[ $(wc -l <"$check/dist/SHA256SUMS") -eq 2 ]] || fail "SHA256SUMS should name the ZIP and the package"

# Two builds, the same bytes: the archive and each program in it.
cmp "$check/dist/$zip_name" "$check/dist-second/$zip_name" || fail "the two Windows ZIPs differ"
mkdir -p "$check/zip-first" "$check/zip-second"
unzip -q "$check/dist/$zip_name" -d "$check/zip-first"
unzip -q "$check/dist-second/$zip_name" -d "$check/zip-second"
top=HalvaneConfig-$version-win64
for program in HalvaneConfig.exe halvanectl.exe halvane-sim.exe; do
  cmp "$check/zip-first/$top/$program" "$check/zip-second/$top/$program" || fail "$program differs between the builds"
done

# The ZIP's contents, named by hand: the programs, the guide and its pictures, the example list, the notes.
expected_zip=$(
  LC_ALL=C sort <<EOF
$top/HalvaneConfig.exe
$top/halvanectl.exe
$top/halvane-sim.exe
$top/使用指南.md
$top/main-dialog.png
$top/verify-message.png
$top/fleet-window.png
$top/card-window.png
$top/楼栋列表示例.csv
$top/说明.txt
EOF
)
actual_zip=$(zipinfo -1 "$check/dist/$zip_name" | LC_ALL=C sort)
[[ $actual_zip == "$expected_zip" ]] || fail "the ZIP holds:"$'\n'"$actual_zip"$'\n'"expected:"$'\n'"$expected_zip"
# The ZIP's entries stand in name order, so that the archive does not depend on the file system's listing.
[[ $(zipinfo -1 "$check/dist/$zip_name") == "$(zipinfo -1 "$check/dist/$zip_name" | LC_ALL=C sort)" ]] ||
  fail "the ZIP's entries are not in name order"

# The texts for Windows users: UTF-8 with a byte-order mark, CRLF line ends.
for text in 说明.txt 楼栋列表示例.csv; do
  file=$check/zip-first/$top/$text
  [[ $(head -c 3 "$file" | od -An -tx1 | tr -d ' ') == efbbbf ]] || fail "$text has no UTF-8 byte-order mark"
  [[ $(grep -c $'\r$' "$file") -eq $(wc -l <"$file") ]] || fail "$text has a line without CRLF"
  iconv -f UTF-8 -t UTF-8 "$file" >/dev/null || fail "$text is not UTF-8"
done
head -n 1 "$check/zip-first/$top/楼栋列表示例.csv" | grep -q $'^\xef\xbb\xbf设备IP,设备类型,区,栋,单元,房号,设备编号\r$' ||
  fail "the example list's header is not the columns the tool reads"

# The Debian package: the two programs and their manual pages, nothing from the build tree.
deb=$check/dist/$deb_name
expected_deb=$(
  LC_ALL=C sort <<'EOF'
./usr/bin/halvane-sim
./usr/bin/halvanectl
./usr/share/doc/halvane-tools/changelog.gz
./usr/share/doc/halvane-tools/copyright
./usr/share/man/man1/halvane-sim.1.gz
./usr/share/man/man1/halvanectl.1.gz
EOF
)
actual_deb=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | LC_ALL=C sort)
[[ $actual_deb == "$expected_deb" ]] || fail "the package holds:"$'\n'"$actual_deb"$'\n'"expected:"$'\n'"$expected_deb"
[[ $(dpkg-deb -f "$deb" Package) == halvane-tools ]] || fail "the package is not named halvane-tools"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "the package's version is not $version"
dpkg-deb --fsys-tarfile "$deb" | tar -tv | awk '{print $2}' | grep -qv '^root/root$' && fail "a file of the package is not owned by root"

# Every program names the one version: from the package natively, from the ZIP under Wine.
dpkg-deb -x "$deb" "$check/deb"
for program in halvanectl halvane-sim; do
  said=$("$check/deb/usr/bin/$program" --version)
  [[ $said == "$program $version" ]] || fail "packaged $program --version says '$said', expected '$program $version'"
  page=$check/deb/usr/share/man/man1/$program.1.gz
  [[ -z $(MANWIDTH=100 man --warnings -l "$page" 2>&1 >/dev/null) ]] || fail "the manual page of $program does not format cleanly"
  # Written from the program's own help: every subcommand it lists is in the page, and the page names the version.
  zcat "$page" | grep -q "^\.TH .*\"HalvaneConfig $version\"" || fail "the manual page of $program does not name version $version"
done
for subcommand in $("$check/deb/usr/bin/halvanectl" --help | awk '/^Subcommands:/ {on = 1; next} on && /^  [a-z]/ {print $1}'); do
  zcat "$check/deb/usr/share/man/man1/halvanectl.1.gz" | grep -q "^\.SS \"halvanectl $subcommand\"" ||
    fail "the manual page of halvanectl has no section on $subcommand"
done
# As Debian's own tools judge a package: no error.
lintian_errors=$(lintian --no-tag-display-limit "$deb" 2>&1 | grep '^E:' || true)
[[ -z $lintian_errors ]] || fail "lintian finds errors in the package:"$'\n'"$lintian_errors"
source scripts/wine_prefix.sh
for program in halvanectl halvane-sim; do
  said=$(wine "$check/zip-first/$top/$program.exe" --version 2>/dev/null | tr -d '\r')
  [[ $said == "$program $version" ]] || fail "$program.exe --version under Wine says '$said', expected '$program $version'"
done
# The version resources: "2.3.0.0" in UTF-16, as FileVersion and ProductVersion, in each program.
for program in HalvaneConfig.exe halvanectl.exe halvane-sim.exe; do
  python3 -c 'import sys; sys.exit(sys.argv[2].encode("utf-16-le") not in open(sys.argv[1], "rb").read())' \
    "$check/zip-first/$top/$program" "$version.0" || fail "$program has no version resource naming $version.0"
done

# The build's folders leave no trace in the programs.
for program in HalvaneConfig.exe halvanectl.exe halvane-sim.exe; do
  grep -q -a -F "$check" "$check/zip-first/$top/$program" && fail "$program holds the build folder's path"
done
for program in halvanectl halvane-sim; do
  grep -q -a -F "$check" "$check/deb/usr/bin/$program" && fail "packaged $program holds the build folder's path"
done

echo "release_check: $(($(date +%s) - started)) s in all"
if ((failures > 0)); then
  echo "release_check: $failures check(s) failed" >&2
  exit 1
fi
echo "release_check: the release is whole, reproducible and names version $version everywhere"
