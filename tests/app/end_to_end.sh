#!/usr/bin/env bash
# End to end, in a real window: starts the program, opens a sample program, starts it with
# G 0 2 0 0 G and checks from screenshots that the port A lights chase. The sample is opened
# through File, Open, or (with "command-line") named on the program's command line, so that
# nothing is opened by hand.
# Run under xvfb-run by ctest: end_to_end.sh PROGRAM CHASER.ZLT [menu|command-line]
set -euo pipefail
source "$(dirname "$0")/../../scripts/xdrive.sh"
trap xd_stop EXIT

work=$(mktemp -d)
case "${3:-menu}" in
  menu) xd_start "$1" ;;
  command-line) xd_start "$1" "$2" ;;
  *) xd_fail "no way to open a file: $3" ;;
esac
xd_screenshot "$work/start.png"
[ "$(xd_lamps "$work/start.png")" = 00000000 ] || xd_fail "the lights are not all dark at start-up"

if [ "${3:-menu}" = menu ]; then
  xd_open_file "$2"
fi
xd_keys G 0 2 0 0 G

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
