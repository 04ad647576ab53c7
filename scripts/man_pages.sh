#!/usr/bin/env bash
# Writes the manual pages of halvanectl and halvane-sim from the programs' own help, compressed as Debian
# installs them: every subcommand and option is in them because the programs say so themselves.
#
#   scripts/man_pages.sh HALVANECTL HALVANE_SIM OUT_DIR
#
# The two built programs' paths; OUT_DIR receives halvanectl.1.gz and halvane-sim.1.gz.
# The prose around the help (description, files, exit status, examples) is in docs/man/*.h2m. The page's date
# is SOURCE_DATE_EPOCH when it is set (a release), so the same commit gives the same bytes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
declare -A program_path=([halvanectl]=$(realpath "$1") [halvane-sim]=$(realpath "$2"))
out=$3
mkdir -p "$out"
export LC_ALL=C.UTF-8 TZ=UTC
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A help text as roff: as it stands, lines kept, with what roff would read as requests or escapes quoted.
as_roff() {
  printf '.nf\n'
  sed -e 's/\\/\\e/g' -e "s/^\([.']\)/\\\\\&\1/"
  printf '.fi\n'
}

# The subcommands a help text lists (the lines under "Subcommands:", indented by two).
subcommands_of() {
  awk '/^Subcommands:/ {on = 1; next} on && /^  [a-z]/ {print $1} on && /^$/ {on = 0}'
}

# Each subcommand's own help, nested ones (door get, door set …) under theirs.
describe_subcommands() {
  local -a path=("$@")
  local sub
  for sub in $("${program_path[halvanectl]}" "${path[@]}" --help | subcommands_of); do
    printf '.SS "halvanectl %s"\n' "${path[*]:+${path[*]} }$sub"
    "${program_path[halvanectl]}" "${path[@]}" "$sub" --help | as_roff
    describe_subcommands "${path[@]}" "$sub"
  done
}

{
  printf '[SUBCOMMANDS]\n'
  describe_subcommands
} >"$work/halvanectl-subcommands.h2m"

page() {
  local program=$1 name=$2 version
  shift 2
  version=$("${program_path[$program]}" --version)
  help2man --no-info --section=1 --source="HalvaneConfig ${version##* }" --manual="User Commands" --name="$name" \
    --include="$root/docs/man/$program.h2m" "$@" --output="$work/$program.1" "${program_path[$program]}"
  gzip -9 -n -c "$work/$program.1" >"$out/$program.1.gz"
}
page halvanectl "configure and upgrade Halvane building-intercom terminals from the command line" \
  --include="$work/halvanectl-subcommands.h2m"
page halvane-sim "simulated Halvane building-intercom terminals on loopback"
