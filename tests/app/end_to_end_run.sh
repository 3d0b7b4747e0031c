#!/usr/bin/env bash
# End to end, in a real window under openbox: the guide's loop of working on a source, its command
# `zolt-simulator --watch --run chaser.asm` run as the guide writes it, on the light chaser the
# guide says to type. The chaser runs with no key pressed; a save with a mistake shows its box
# while the chaser runs on behind it; the next good save runs the new version at once.
# Run under xvfb-run by ctest: end_to_end_run.sh PROGRAM README.TXT
set -euo pipefail
source "$(dirname "$0")/../../scripts/xdrive.sh"
work=$(mktemp -d)
trap 'xd_stop; rm -rf "$work"' EXIT
program=$(realpath "$1") guide=$(realpath "$2")

# The command as the guide writes it, and the program it says to put in chaser.asm.
arguments=$(sed -n 's/^  zolt-simulator \(--watch --run .*\)$/\1/p' "$guide")
[ "$arguments" = "--watch --run chaser.asm" ] || xd_fail "no --watch --run command in $guide: '$arguments'"
awk '!found && index($0, "in a file called chaser.asm ") { found = 1; next }
     found && /^  / { print substr($0, 3); started = 1; next }
     found && started { exit }' "$guide" >"$work/chaser.asm"
grep -q 'JMP START' "$work/chaser.asm" || xd_fail "no chaser in $guide"

# The lights read five times a second for $1 seconds, one reading a line (PA0 first).
readings() {
  local i
  for i in $(seq $(($1 * 5))); do
    xd_screenshot "$work/lights.png"
    xd_lamps "$work/lights.png"
    sleep 0.2
  done
}
# The light moves on: three or more patterns within three seconds.
running() { [ "$(readings 3 | sort -u | wc -l)" -ge 3 ]; }

cd "$work"
xd_window_manager
# The guide's words after the program's name, split as a shell splits them.
# shellcheck disable=SC2086
xd_start bash -c 'exec "$0" $1 2>"$2"' "$program" "$arguments" "$work/stderr"
running || xd_fail "the chaser does not run without a key: $(readings 1 | tr '\n' ' ')"

# A save with a mistake: its box, with the chaser running on behind it, and afterwards.
sed 's/^START:  LDA #\$01 /START:  LDA #$01,Y /' chaser.asm >chaser.new
grep -q 'LDA #\$01,Y' chaser.new || xd_fail "the mistake was not written"
cat chaser.new >chaser.asm
xd_find_window 'ZOLT 6502 microprocessor emulator' 5 >/dev/null || xd_fail "no error box for the failed save"
running || xd_fail "the chaser stopped behind the box: $(readings 1 | tr '\n' ' ')"
xd_answer_box 'ZOLT 6502 microprocessor emulator'
running || xd_fail "the chaser stopped after the box: $(readings 1 | tr '\n' ' ')"

# A good save: two lights that stay, which the guide's chaser never shows.
sed -e 's/^START:  LDA #\$01,Y /START:  LDA #$81   /' -e 's/^        ASL A /        NOP   /' chaser.asm >chaser.new
grep -q 'NOP' chaser.new || xd_fail "the new version was not written"
cat chaser.new >chaser.asm
readings 5 >"$work/readings"  # whole: a reader that stops at its first match would cut it short
grep -qx 10000001 "$work/readings" || xd_fail "the saved version did not run at once: $(readings 1 | tr '\n' ' ')"
grep -q '^chaser.asm:3:[0-9]*: error: ' "$work/stderr" || xd_fail "the error is not on standard error: $(cat "$work/stderr")"
echo "the guide's chaser ran at once, on behind the box, and each good save ran"
