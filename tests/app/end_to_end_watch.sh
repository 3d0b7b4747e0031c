#!/usr/bin/env bash
# End to end, in a real window under openbox: the simulator started on an assembly source with
# --watch, as a student working in an editor starts it. Each version of the source puts its own
# byte on the port A lights when run with G 0 2 0 0 G; the source is saved by renaming a new file
# over it and by rewriting it, and each save is on the board when the keys are pressed next. A
# save that does not assemble shows one error box, writes the error to standard error, and the
# previous program stays in memory.
# Run under xvfb-run by ctest: end_to_end_watch.sh PROGRAM
set -euo pipefail
source "$(dirname "$0")/../../scripts/xdrive.sh"
work=$(mktemp -d)
trap 'xd_stop; rm -rf "$work"' EXIT

source=$work/lights.asm
# The program that shows `value` on the lights and then waits in a loop.
version() {
  printf '        .org $0200\nSTART:  LDA #%s\n        STA PORT_A\nHERE:   JMP HERE\n' "$1"
}
# The lights once the program has run from $0200 for a moment (PA0 first).
lights_after_run() {
  xd_keys G 0 2 0 0 G
  sleep 0.6
  xd_screenshot "$work/run.png"
  xd_lamps "$work/run.png"
}
# Waits until the load of a save has reset the panel: the display shows its reset look again
# after the run, which blanked it. A save is loaded within a second; this allows five.
wait_for_reload() {
  local tries
  for tries in $(seq 50); do
    xd_screenshot "$work/wait.png"
    xd_display "$work/wait.png" "$work/wait-display.png"
    if [ "$(compare -metric AE "$work/reset-display.png" "$work/wait-display.png" null: 2>&1 || true)" = 0 ]; then
      return 0
    fi
    sleep 0.1
  done
  xd_fail "the save was not loaded: $1"
}

version '%10000001' >"$source"
xd_window_manager
xd_start bash -c 'exec "$0" --watch "$1" 2>"$2"' "$1" "$source" "$work/stderr"
xd_screenshot "$work/reset.png"
xd_display "$work/reset.png" "$work/reset-display.png"
[ "$(lights_after_run)" = 10000001 ] || xd_fail "the first version did not run: $(xd_lamps "$work/run.png")"

# Saved as editors that write a new file and rename it over the old one.
version '%00000011' >"$work/lights.asm.new"
mv "$work/lights.asm.new" "$source"
wait_for_reload "renamed over"
[ "$(lights_after_run)" = 11000000 ] || xd_fail "the renamed version did not run: $(xd_lamps "$work/run.png")"

# Saved as editors that write into the same file.
version '$F0' >"$source"
wait_for_reload "rewritten"
[ "$(lights_after_run)" = 00001111 ] || xd_fail "the rewritten version did not run: $(xd_lamps "$work/run.png")"

# A save with an error: one box, the error on standard error, the last good program kept.
printf '        .org $0200\nSTART:  LDA #$01\n        STZ PORT_A\n' >"$source"
xd_find_window 'ZOLT 6502 microprocessor emulator' 5 >/dev/null || xd_fail "no error box for the failed save"
grep -q "lights.asm:3:9: error: " "$work/stderr" || xd_fail "the error is not on standard error: $(cat "$work/stderr")"
xd_answer_box 'ZOLT 6502 microprocessor emulator'
sleep 1.5
if xd_find_window 'ZOLT 6502 microprocessor emulator' 1 >/dev/null; then
  xd_fail "a second error box for the same save"
fi
[ "$(lights_after_run)" = 00001111 ] || xd_fail "the failed save changed memory: $(xd_lamps "$work/run.png")"
echo "every save loaded; the failed one shown once"
