#!/bin/sh
# Answers the serial tests (running inside Wine) about the Linux side of a pseudo terminal.
# Usage: pty_probe.sh settings|openers <pty link> <answer file>
# The answer appears whole under its final name, so the asking side can wait for the file.
set -eu
question=$1
pty=$(readlink -f "$2")
answer=$3
case $question in
  settings) stty -a -F "$pty" >"$answer.part" ;;
  # How many open descriptors of any process point at the pty (Wine's server holds those of open ports).
  openers) { ls -l /proc/[0-9]*/fd/ 2>/dev/null || true; } | grep -c -- "-> $pty\$" >"$answer.part" || true ;;
  *) echo "unknown question $question" >"$answer.part" ;;
esac
mv "$answer.part" "$answer"
