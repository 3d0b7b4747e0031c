#!/usr/bin/env bash
# The built program started with no display at all: it must say so in one line on standard
# error and end with status 1, not abort (no signal, no core dump).
#   no_display.sh PROGRAM
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
ulimit -c unlimited 2>/dev/null || true
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 20 "$1" >out 2>err
status=$?
fail() { echo "no_display: $*" >&2; echo "--- standard error:" >&2; cat err >&2; exit 1; }
[ "$status" -eq 1 ] || fail "exit status $status, not 1"
expected='zolt-simulator: cannot open a window: no display (set DISPLAY, or start it from a desktop)'
[ "$(cat err)" = "$expected" ] || fail "standard error is not the one line expected"
[ ! -s out ] || fail "something was written to standard output"
! compgen -G 'core*' >/dev/null || fail "a core dump was left"
echo "exit status 1 with: $(cat err)"
