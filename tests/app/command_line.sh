#!/usr/bin/env bash
# The real program with no display at all: --help and --version answer on standard output with
# status 0, a wrong command line is one line on standard error with status 2, and none of them
# needs a window (a program that made one here would fail to find a display and abort).
#   command_line.sh PROGRAM VERSION
set -uo pipefail
program=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# expect STATUS STDOUT-LINES STDERR-LINES STDOUT-PATTERN ARGUMENTS...
expect() {
  local status=$1 out_lines=$2 err_lines=$3 pattern=$4
  shift 4
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" "$@" >"$work/out" 2>"$work/err"
  local got=$?
  local got_out got_err
  got_out=$(wc -l <"$work/out")
  got_err=$(wc -l <"$work/err")
  if [ "$got" -ne "$status" ] || { [ "$out_lines" != any ] && [ "$got_out" -ne "$out_lines" ]; } ||
     [ "$got_err" -ne "$err_lines" ] || ! grep -q -- "$pattern" "$work/out" "$work/err"; then
    echo "FAIL: zolt-simulator $*: status $got, $got_out lines out, $got_err lines err" >&2
    cat "$work/out" "$work/err" >&2
    failures=$((failures + 1))
  fi
}

expect 0 any 0 '^Usage: zolt-simulator \[options\] \[FILE\]$' --help
expect 0 1 0 "^zolt-simulator ${version//./\\.}\$" --version
expect 2 0 1 "^zolt-simulator: unknown option '--bogus'\. Try 'zolt-simulator --help'\.$" --bogus CHASER.ZLT
expect 2 0 1 '^zolt-simulator: one file at most, but 2 were given\.' A.ZLT B.ZLT
[ "$failures" -eq 0 ]
