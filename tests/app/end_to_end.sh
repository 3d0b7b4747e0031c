#!/usr/bin/env bash
# End to end, in a real window under a window manager (openbox), as on a desktop: starts the
# program and opens a sample program, either by typing its path into File, Open and pressing
# Return (then checks that the first click on a key acts, nothing of the dialog left on top to
# swallow it, and that the keyboard focus is back in the main window), or (with "command-line")
# by naming it on the program's command line; starts the sample with G 0 2 0 0 G and checks from
# screenshots that the port A lights chase.
# Run under xvfb-run by ctest: end_to_end.sh PROGRAM CHASER.ZLT [menu|command-line] (or the
# chaser's source, chaser.asm, with command-line)
set -euo pipefail
source "$(dirname "$0")/../../scripts/xdrive.sh"
trap xd_stop EXIT

work=$(mktemp -d)
xd_window_manager
case "${3:-menu}" in
  menu) xd_start "$1" ;;
  command-line) xd_start "$1" "$2" ;;
  *) xd_fail "no way to open a file: $3" ;;
esac
xd_screenshot "$work/start.png"
[ "$(xd_lamps "$work/start.png")" = 00000000 ] || xd_fail "the lights are not all dark at start-up"

if [ "${3:-menu}" = menu ]; then
  xd_open_file "$2"
  [ "$(xdotool getwindowfocus)" = "$XD_WIN" ] || xd_fail "the keyboard focus is not back in the main window"
  xd_screenshot "$work/opened.png"
  xd_keys G
  xd_screenshot "$work/first-key.png"
  xd_display "$work/opened.png" "$work/opened-display.png"
  xd_display "$work/first-key.png" "$work/first-key-display.png"
  changed=$(compare -metric AE "$work/opened-display.png" "$work/first-key-display.png" null: 2>&1 || true)
  [ "${changed%% *}" != 0 ] || xd_fail "the first click on a key after the dialog did nothing"
  xd_keys 0 2 0 0 G
else
  xd_keys G 0 2 0 0 G
fi

# The chaser moves its one light on every half second; watch for four seconds.
declare -A seen=()
for i in $(seq 16); do
  sleep 0.25
  xd_screenshot "$work/run.png"
  lamps=$(xd_lamps "$work/run.png")
  case "$lamps" in
    *1*1*) xd_fail "two lights lit at once: $lamps" ;;
    *1*) seen[$lamps]=1 ;;
  esac
done
echo "light patterns seen: ${!seen[*]}"
[ "${#seen[@]}" -ge 4 ] || xd_fail "the light did not chase: only ${#seen[@]} patterns seen"

# Reset stops the run and leaves the lights as they were.
xd_click $((336 + 28)) $((352 + 12))
sleep 0.3
xd_screenshot "$work/a.png"
sleep 1
xd_screenshot "$work/b.png"
[ "$(xd_lamps "$work/a.png")" = "$(xd_lamps "$work/b.png")" ] || xd_fail "the lights changed after Reset"
rm -rf "$work"
