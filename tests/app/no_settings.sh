#!/usr/bin/env bash
# No program writes anything into the user's configuration or data folders: the simulator opens
# File, Open, is cancelled and exits through File, Exit (Qt's file dialog would keep its state in
# ~/.config/QtProject.conf), and the two tools assemble and run a sample, all with a home and
# XDG folders of their own, which must stay empty.
# Run under xvfb-run by ctest: no_settings.sh SIMULATOR ZOLT-ASM ZOLT-RUN SOURCE.asm
set -euo pipefail
source "$(dirname "$0")/../../scripts/xdrive.sh"
trap 'xd_stop; rm -rf "$work"' EXIT

work=$(mktemp -d)
xd_window_manager  # with the real home: the window manager is no part of the check
mkdir -p "$work/home" "$work/config" "$work/data" "$work/cache" "$work/out"
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache

xd_start "$1"
xd_menu_file 1
dialog=$(xd_find_window 'Load Program' 10) || xd_fail "the Load Program dialog did not appear"
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
sleep 0.5
xdotool key Escape
sleep 0.3
xd_find_window 'Load Program' 1 >/dev/null && xd_fail "the Load Program dialog did not close"
xd_menu_file 3
xd_find_window Warning 10 >/dev/null || xd_fail "Exit did not ask"
xdotool key y
for tries in $(seq 50); do
  kill -0 "$XD_PID" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$XD_PID" 2>/dev/null && xd_fail "the simulator did not exit"
wait "$XD_PID" || xd_fail "the simulator exited with status $?"
XD_PID=

(cd "$work/out" && "$2" "$4" -o PROG.ZLT && "$3" PROG.ZLT --max-steps 20 >/dev/null) || [ $? = 4 ] ||
  xd_fail "the tools failed"

written=$(find "$work/home" "$work/config" "$work/data" -mindepth 1 -print)
[ -z "$written" ] || xd_fail "written into the user's folders: $written"
echo "nothing written under the home, configuration or data folders"
