#!/usr/bin/env bash
# At a scale factor of 2 on a 1280 x 1024 screen (640 x 512 in the program's own pixels) under a
# window manager: the main window, whose place and size (191, 111; 509 x 435) would reach past
# the right and the bottom edge, stands moved by just that much, all of it on the screen; its
# Help button can be clicked and opens the Help window on the screen; Show Registers opens the
# register window on the screen.
# Run under xvfb-run -s "-screen 0 1280x1024x24" by ctest: on_screen.sh PROGRAM
set -euo pipefail
source "$(dirname "$0")/../../scripts/xdrive.sh"
trap xd_stop EXIT

export QT_SCALE_FACTOR=2
XD_SCALE=2
read -r screen_w screen_h < <(xdotool getdisplaygeometry)
[ "$screen_w $screen_h" = "1280 1024" ] || xd_fail "the screen is ${screen_w}x${screen_h}, not 1280x1024"
xd_window_manager
xd_start "$1"

read -r left top right bottom < <(xd_frame_on_screen "$XD_WIN")
echo "main window: $left,$top to $right,$bottom"
# Moved no further than needed: flush with the right and the bottom edge, give or take the one
# pixel of the program's own that a frame's size is rounded to.
[ "$right" -ge $((1280 - XD_SCALE)) ] && [ "$bottom" -ge $((1024 - XD_SCALE)) ] ||
  xd_fail "the main window moved further than needed"

# Help, at 416, 352, 75 x 25: the button furthest to the bottom right.
xd_click $((416 + 37)) $((352 + 12))
help=$(xd_find_window Help 10) || xd_fail "the Help button did not open the Help window"
read -r left top right bottom < <(xd_frame_on_screen "$help")
echo "Help window: $left,$top to $right,$bottom"

# Show Registers, at 224, 352, 91 x 25; the register window is modal, closed again by Escape.
xd_click $((224 + 45)) $((352 + 12))
registers=$(xd_find_window 'View registers' 10) || xd_fail "Show Registers did not open the register window"
read -r left top right bottom < <(xd_frame_on_screen "$registers")
echo "register window: $left,$top to $right,$bottom"
