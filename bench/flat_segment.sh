#!/usr/bin/env bash
# A flat LAN segment for tests and benchmarks: a scanner namespace and a terminal namespace joined by a veth
# pair, halvane-sim in the terminal namespace on many addresses of one subnet of 198.18.0.0/15, and the ARP
# requests that reach the terminals counted. Sourced by bench scripts (the segment_* functions below), or run
# as `flat_segment.sh hold [segment_up options]` by the C++ tests (cli/tests/flat_segment.h), which then talk
# to it over its standard input and output.
#
# Both namespaces are held by processes, never by named mounts: each is a `sleep` that dies with the shell that
# started it (parent-death signal), and the namespace, its veth end, its addresses and its nft table go with
# it. So a killed test or bench leaves nothing behind; segment_down removes everything at once and waits for
# it. Nothing is routed anywhere but the segment itself, and no setting of the machine is changed.
# shellcheck shell=bash disable=SC2034  # segment_unrouted_address is for the sourcing script

# Why a segment cannot be built here, on standard output, and status 1; status 0 when it can.
segment_check() {
  local -
  set +eu +o pipefail  # the options of a sourcing script must not end these half-way
  if [[ $(id -u) -ne 0 ]]; then
    echo "building a segment needs root"
    return 1
  fi
  local tool missing=()
  for tool in unshare nsenter setpriv ip nft dmesg awk timeout; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
  done
  if ((${#missing[@]} > 0)); then
    echo "building a segment needs ${missing[*]}"
    return 1
  fi
  if ! unshare --net true 2>/dev/null; then
    echo "no network namespace can be made here"
    return 1
  fi
}

# Writes $2 (halvane-sim's hosts file) and $3 (ip -batch lines for the terminal side) from the terminals file
# $1 (one address or range FIRST-LAST per line; blank lines and # lines skipped), after checking that the
# subnet $4 lies in 198.18.0.0/15, that the scanner address $5 and every terminal lie in it (neither its
# first nor its last address), and that no address is given twice. Prints the number of terminals.
segment_plan() {
  awk -v subnet="$4" -v scanner="$5" -v hosts="$2" -v batch="$3" '
    function fail(why) { print "segment: " why > "/dev/stderr"; failed = 1; exit 1 }
    # The address of a canonical dotted quad, or -1.
    function quad(text,   group, n, i, value) {
      n = split(text, group, ".")
      if (n != 4) return -1
      value = 0
      for (i = 1; i <= 4; i++) {
        if (group[i] !~ /^(0|[1-9][0-9]?[0-9]?)$/ || group[i] + 0 > 255) return -1
        value = value * 256 + group[i]
      }
      return value
    }
    function text(value,   a, b, c) {
      a = int(value / 16777216); value -= a * 16777216
      b = int(value / 65536); value -= b * 65536
      c = int(value / 256); value -= c * 256
      return a "." b "." c "." value
    }
    function inside(value, what) {
      if (value <= first || value >= last) fail(what " is no host address of " subnet)
    }
    BEGIN {
      if (split(subnet, s, "/") != 2 || s[2] !~ /^[0-9]+$/ || s[2] + 0 < 15 || s[2] + 0 > 30 || quad(s[1]) < 0)
        fail("the subnet " subnet " is no A.B.C.D/N with N from 15 to 30")
      size = 2 ^ (32 - s[2])
      first = quad(s[1])
      if (first % size != 0) fail("the subnet " subnet " does not start on its own boundary")
      last = first + size - 1
      # Only the benchmarking range, so nothing a segment holds can ever be a real host.
      if (first < quad("198.18.0.0") || last > quad("198.19.255.255")) fail("the subnet " subnet " is not in 198.18.0.0/15")
      own = quad(scanner)
      if (own < 0) fail("the scanner address " scanner " is no IPv4 address")
      inside(own, "the scanner address " scanner)
      # Keyed by the offset in the subnet: mawk turns numbers above 2^31 into subscripts like "3.32307e+09".
      seen[own - first] = 1
    }
    {
      sub(/\r$/, ""); gsub(/^[ \t]+|[ \t]+$/, "")
      if ($0 == "" || $0 ~ /^#/) next
      n = split($0, r, "-")
      from = quad(r[1]); to = n == 2 ? quad(r[2]) : from
      if (n > 2 || from < 0 || to < 0) fail("line " NR " of the terminals: " $0 " is no address or range")
      if (to < from) fail("line " NR " of the terminals: the range " $0 " ends before it starts")
      inside(from, "the terminal " text(from)); inside(to, "the terminal " text(to))
      if (count + to - from + 1 > 65536) fail("more than 65536 terminals")
      for (a = from; a <= to; a++) {
        if ((a - first) in seen) fail(text(a) == scanner ? "the terminal " scanner " is the scanner address" : "the terminal " text(a) " is given twice")
        seen[a - first] = 1
        print "address add " text(a) "/" s[2] " dev vt" > batch
      }
      print $0 > hosts
      count += to - from + 1
    }
    END {
      if (failed) exit 1
      if (count == 0) fail("no terminal address given")
      print count
    }' "$1"
}

# The kernel-log time of the newest line, or 0.
segment_log_time() {
  dmesg 2>/dev/null | awk 'END { if (match($0, /^\[ *[0-9]+\.[0-9]+\]/)) print substr($0, RSTART + 1, RLENGTH - 2) + 0; else print 0 }'
}

# Waits at most 5 s until process $1 is in a network namespace other than this shell's: unshare has switched.
segment_wait_own_net() {
  local pid=$1 mine theirs
  mine=$(readlink /proc/$$/ns/net)
  for _ in $(seq 500); do
    theirs=$(readlink "/proc/$pid/ns/net" 2>/dev/null) || return 1
    [[ $theirs != "$mine" ]] && return 0
    sleep 0.01
  done
  return 1
}

# A namespace of its own, held by a sleep that gets SIGKILL when this shell ends; its pid in segment_held.
segment_hold_namespace() {
  setpriv --pdeathsig KILL unshare --net sleep infinity </dev/null >/dev/null 2>&1 &
  segment_held=$!
  segment_wait_own_net "$segment_held"
}

# Removes the work folders of segments whose shell is gone (one killed while it built the segment).
segment_clean_stale() {
  local dir pid
  for dir in "${TMPDIR:-/tmp}"/halvane-segment.*; do
    [[ -d $dir ]] || continue
    pid=${dir##*/halvane-segment.}
    pid=${pid%%.*}
    [[ $pid =~ ^[0-9]+$ ]] && ! kill -0 "$pid" 2>/dev/null && rm -rf "$dir"
  done
}

# Builds the segment. Options:
#   --terminals-file FILE   the terminals: one address or range FIRST-LAST per line (required)
#   --subnet A.B.C.D/N      the segment's subnet, inside 198.18.0.0/15 (default 198.18.0.0/20)
#   --scanner A.B.C.D       the scanner's address (default: the subnet's first host address)
#   --sim PATH              the halvane-sim program (default: $sim, as bench_programs sets it)
#   --command-port N, --message-port N   the terminals' ports (default 34918 and 34945)
#   -- OPTIONS...           more halvane-sim options (faults)
# Sets segment_scanner_pid and segment_terminals_pid (for nsenter -t PID -n), segment_sim_pid, segment_dir
# (the sim's output sim.out and its exchange log exchanges.log are there) and segment_terminal_count. Status 1
# and the reason on standard error when it fails, with nothing left running. Call it from the shell that
# uses the segment, never from a command substitution or a pipeline: the namespaces live as long as the
# shell that started them.
segment_up() {
  local -
  set +eu +o pipefail  # the options of a sourcing script must not end these half-way
  local subnet=198.18.0.0/20 scanner='' terminals_file='' sim_program=${sim:-} command_port=34918 message_port=34945
  local sim_options=()
  while (($# > 0)); do
    case $1 in
      --subnet | --scanner | --terminals-file | --sim | --command-port | --message-port)
        if (($# < 2)); then
          echo "segment_up: $1 needs a value" >&2
          return 1
        fi
        case $1 in
          --subnet) subnet=$2 ;;
          --scanner) scanner=$2 ;;
          --terminals-file) terminals_file=$2 ;;
          --sim) sim_program=$2 ;;
          --command-port) command_port=$2 ;;
          --message-port) message_port=$2 ;;
        esac
        shift 2
        ;;
      --)
        shift
        sim_options=("$@")
        break
        ;;
      *)
        echo "segment_up: unknown option '$1'" >&2
        return 1
        ;;
    esac
  done
  local why
  if ! why=$(segment_check); then
    echo "segment_up: $why" >&2
    return 1
  fi
  if [[ -z $terminals_file || ! -r $terminals_file ]]; then
    echo "segment_up: --terminals-file names no readable file" >&2
    return 1
  fi
  if [[ -z $sim_program || ! -x $sim_program ]]; then
    echo "segment_up: no halvane-sim program (--sim PATH)" >&2
    return 1
  fi
  if [[ -z $scanner ]]; then
    local base=${subnet%/*}
    scanner=${base%.*}.$((${base##*.} + 1))
  fi

  segment_clean_stale
  segment_dir=$(mktemp -d "${TMPDIR:-/tmp}/halvane-segment.$$.XXXXXX") || return 1
  if ! segment_terminal_count=$(segment_plan "$terminals_file" "$segment_dir/hosts" "$segment_dir/terminals.batch" \
    "$subnet" "$scanner"); then
    segment_down
    return 1
  fi
  segment_log_mark=$(segment_log_time)
  if ! segment_build "${subnet#*/}" "$scanner"; then
    echo "segment_up: the namespaces, the veth pair or the addresses could not be made" >&2
    segment_down
    return 1
  fi

  setpriv --pdeathsig KILL nsenter -t "$segment_terminals_pid" -n -- "$sim_program" --on-interfaces \
    --hosts-file "$segment_dir/hosts" --command-port "$command_port" --message-port "$message_port" \
    --log "$segment_dir/exchanges.log" "${sim_options[@]}" </dev/null >"$segment_dir/sim.out" 2>&1 &
  segment_sim_pid=$!
  # A fleet of thousands binds twice as many listeners: a few seconds on a busy machine.
  local tries=$((1000 + segment_terminal_count))
  for _ in $(seq "$tries"); do
    grep -q "halvane-sim: listening" "$segment_dir/sim.out" 2>/dev/null && return 0
    kill -0 "$segment_sim_pid" 2>/dev/null || break
    sleep 0.02
  done
  echo "segment_up: halvane-sim did not get ready:" >&2
  cat "$segment_dir/sim.out" >&2
  segment_down
  return 1
}

# The two namespaces, the veth pair between them (made right inside them, so its ends never appear in this
# shell's namespace), the addresses and the ARP counter. $1: prefix length, $2: scanner address.
segment_build() {
  segment_hold_namespace || return 1
  segment_scanner_pid=$segment_held
  segment_hold_namespace || return 1
  segment_terminals_pid=$segment_held
  ip link add vs netns "$segment_scanner_pid" type veth peer name vt netns "$segment_terminals_pid" || return 1
  printf 'link set lo up\naddress add %s/%s dev vs\nlink set vs up\n' "$2" "$1" |
    nsenter -t "$segment_scanner_pid" -n ip -batch - || return 1
  { echo "link set lo up"; cat "$segment_dir/terminals.batch"; echo "link set vt up"; } |
    nsenter -t "$segment_terminals_pid" -n ip -batch - || return 1
  # Requests only: the replies to the terminals' own requests are not the scanner's doing. The chain on lines
  # of its own, as nft reads it from a file.
  cat >"$segment_dir/arp.nft" <<'EOF'
table arp segment {
  counter requests {
  }
  chain in {
    type filter hook input priority 0; policy accept;
    arp operation request counter name "requests"
  }
}
EOF
  nsenter -t "$segment_terminals_pid" -n nft -f "$segment_dir/arp.nft"
}

# An address of 198.18.0.0/15 outside the default subnet: the scanner namespace has no route there, so a
# connection to it fails at once, without ARP.
segment_unrouted_address=198.19.128.1

# Commands run in a namespace get SIGTERM after this many seconds (SIGKILL 5 s later).
segment_command_seconds=${segment_command_seconds:-600}

# Runs a command in the scanner namespace; its exit status (124 when the bound ended it).
segment_in_scanner() {
  timeout --kill-after=5 "$segment_command_seconds" nsenter -t "$segment_scanner_pid" -n -- "$@"
}

# Runs a command in the terminal namespace, bounded the same way.
segment_in_terminals() {
  timeout --kill-after=5 "$segment_command_seconds" nsenter -t "$segment_terminals_pid" -n -- "$@"
}

# The ARP requests that reached the terminal side since the segment was built (dropped ones included).
segment_arp_requests() {
  local -
  set +eu +o pipefail  # the options of a sourcing script must not end these half-way
  segment_in_terminals nft list counter arp segment requests |
    awk '{ for (i = 1; i < NF; i++) if ($i == "packets") { print $(i + 1); found = 1; exit } } END { exit !found }'
}

# Makes address $1 (in 198.18.0.0/15) one that never answers ARP: the terminal side drops every request for it.
segment_drop_arp() {
  local -
  set +eu +o pipefail  # the options of a sourcing script must not end these half-way
  if [[ ! $1 =~ ^198\.(18|19)\.[0-9]{1,3}\.[0-9]{1,3}$ ]]; then
    echo "segment_drop_arp: '$1' is no address of 198.18.0.0/15" >&2
    return 1
  fi
  segment_in_terminals nft add rule arp segment in arp operation request arp daddr ip "$1" drop
}

# The kernel's "neighbor table overflow" lines since the segment was built, one per line; status 1 when the
# kernel log cannot be read. The log is the machine's: another namespace's overflow shows here too.
segment_neighbour_overflows() {
  local -
  set +eu +o pipefail  # the options of a sourcing script must not end these half-way
  local log
  log=$(dmesg 2>/dev/null) || return 1
  awk -v mark="$segment_log_mark" 'match($0, /^\[ *[0-9]+\.[0-9]+\]/) {
      if (substr($0, RSTART + 1, RLENGTH - 2) + 0 > mark + 0 && /neighbou?r table overflow/) print
    }' <<<"$log"
}

# Entries of the kernel's ARP table now, all namespaces together (the count its limits gc_thresh1-3 apply to).
segment_arp_table_entries() {
  local -
  set +eu +o pipefail  # the options of a sourcing script must not end these half-way
  local entries
  { read -r _ && read -r entries _; } </proc/net/stat/arp_cache 2>/dev/null || return 1
  echo $((16#$entries))
}

# Stops the simulator (SIGTERM, then SIGKILL after 5 s), ends both namespaces' holders and waits until every
# one of these processes is gone, then removes the work folder. Safe to call twice and after a failed
# segment_up.
segment_down() {
  local -
  set +eu +o pipefail  # the options of a sourcing script must not end these half-way
  local pid
  if [[ -n ${segment_sim_pid:-} ]]; then
    kill -TERM "$segment_sim_pid" 2>/dev/null
    for _ in $(seq 250); do
      kill -0 "$segment_sim_pid" 2>/dev/null || break
      sleep 0.02
    done
    kill -KILL "$segment_sim_pid" 2>/dev/null
    wait "$segment_sim_pid" 2>/dev/null
  fi
  for pid in ${segment_scanner_pid:-} ${segment_terminals_pid:-} ${segment_held:-}; do
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  [[ -n ${segment_dir:-} ]] && rm -rf "$segment_dir"
  segment_sim_pid='' segment_scanner_pid='' segment_terminals_pid='' segment_held='' segment_dir=''
  return 0
}

# The C++ tests' form: builds the segment, prints "ready scanner PID terminals PID sim PID dir DIR", then answers
# one request per line on standard input until it ends (the test let go, or its process died), and removes
# the segment. Requests and their one-line answers:
#   arp-requests      -> N
#   drop-arp ADDRESS  -> ok
#   overflows         -> N, then the N kernel lines
#   arp-table-entries -> N
# A request that fails is answered "error".
segment_hold() {
  trap 'segment_down; exit 0' TERM INT HUP
  trap segment_down EXIT
  segment_up "$@" || exit 1
  echo "ready scanner $segment_scanner_pid terminals $segment_terminals_pid sim $segment_sim_pid dir $segment_dir"
  local request answer
  while IFS= read -r request; do
    case $request in
      arp-requests) answer=$(segment_arp_requests) ;;
      "drop-arp "*) answer=$(segment_drop_arp "${request#drop-arp }" && echo ok) ;;
      overflows) answer=$(lines=$(segment_neighbour_overflows) && { grep -c . <<<"$lines"; [[ -z $lines ]] || echo "$lines"; }) ;;
      arp-table-entries) answer=$(segment_arp_table_entries) ;;
      *) answer= ;;
    esac
    echo "${answer:-error}"
  done
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  case ${1:-} in
    hold)
      shift
      segment_hold "$@"
      ;;
    check) segment_check ;;
    *)
      echo "usage: $0 hold [--terminals-file FILE] [--subnet CIDR] [--scanner ADDRESS] [--sim PATH] [-- SIM OPTIONS]" >&2
      echo "       $0 check" >&2
      echo "or source it and call segment_up, segment_in_scanner, segment_arp_requests, ..., segment_down" >&2
      exit 2
      ;;
  esac
fi
