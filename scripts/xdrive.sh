# Drives the real simulator in an X server (normally Xvfb) the way a student would: mouse clicks
# on the keypad and menus, typing into the file dialog, screenshots of the whole screen.
# Sourced by the end-to-end test and the screenshot script; needs xdotool and ImageMagick.
# Safe under `set -euo pipefail`: no pipe here is cut short by its reader.
#
#   source scripts/xdrive.sh
#   xd_window_manager                              # optional: openbox, as on a desktop
#   xd_start ./build/src/app/zolt-simulator
#   xd_open_file /path/PROG.ZLT
#   xd_keys G 0 2 0 0 G
#   xd_screenshot shot.png; xd_lamps shot.png      # prints e.g. 10100000 (PA0 first)
#   xd_stop
#
# XD_SCALE: the program's scale factor (QT_SCALE_FACTOR, a whole number), by which every place
# in the window is multiplied on the screen; 1 unless set before xd_start.

XD_TITLE='ZOLT I simulator'
XD_SCALE=${XD_SCALE:-1}

xd_fail() { echo "xdrive: $*" >&2; exit 1; }

# Prints the first visible window whose title is exactly $1, waiting up to $2 seconds. The search
# is asked again rather than left to xdotool's --sync: a window that vanishes while xdotool looks
# at it (a menu closing as the dialog opens) makes xdotool fail with an X error.
xd_find_window() {
  local tries found
  for tries in $(seq $(($2 * 10))); do
    found=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | awk 'NR == 1') || found=""
    if [ -n "$found" ]; then
      echo "$found"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# Starts the program and waits until its main window is mapped and painted.
# XD_X, XD_Y, XD_W, XD_H: the main window's client area as xdotool reports it (under a
# reparenting window manager its y is off by the title bar). XD_TOP: the screen row where the
# area below the menu bar begins, found from the painted display panel, which every click and
# sample is placed from, with or without a window manager.
xd_start() {
  QT_QPA_PLATFORM=xcb "$@" &
  XD_PID=$!
  XD_WIN=$(xd_find_window "$XD_TITLE" 30) || xd_fail "the main window did not appear"
  eval "$(xdotool getwindowgeometry --shell "$XD_WIN")"
  XD_X=$X XD_Y=$Y XD_W=$WIDTH XD_H=$HEIGHT
  # The maroon display panel stands 32 pixels below the top of the area under the menu bar, and
  # its left edge 72 pixels in; look down a column through it, from above the window's frame.
  local tries shot from=$((Y > 60 ? Y - 60 : 0))
  shot=$(mktemp --suffix=.png)
  for tries in $(seq 50); do
    xd_screenshot "$shot"
    local row
    row=$(convert "$shot" -crop "1x$((260 * XD_SCALE))+$((XD_X + 80 * XD_SCALE))+${from}" +repage txt:- \
          | awk -F'[,:]' '/#800000/ && !found { print $2; found = 1 }')
    if [ -n "$row" ]; then
      XD_TOP=$((from + row - 32 * XD_SCALE))
      rm -f "$shot"
      return 0
    fi
    sleep 0.1
  done
  rm -f "$shot"
  xd_fail "the display panel was never painted"
}

xd_stop() {
  local pid
  for pid in "${XD_PID:-}" "${XD_WM_PID:-}"; do
    if [ -n "$pid" ]; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  XD_PID= XD_WM_PID=
}

xd_screenshot() { import -silent -window root "$1"; }

# Starts Debian's openbox as the window manager, as a desktop has one, and waits until it runs.
xd_window_manager() {
  local ready
  ready=$(mktemp -u)
  openbox --startup "touch $ready" >/dev/null 2>&1 &
  XD_WM_PID=$!
  timeout 10 bash -c "until [ -e '$ready' ]; do sleep 0.05; done" || xd_fail "openbox did not start"
  rm -f "$ready"
}

# The display panel's pixels in a screenshot, as an image of its own.
xd_display() {
  convert "$1" -crop "$((415 * XD_SCALE))x$((72 * XD_SCALE))+$((XD_X + 72 * XD_SCALE))+$((XD_TOP + 32 * XD_SCALE))" \
    +repage "$2"
}

# Clicks at a point of the main window's client area, below the menu bar.
# (No --sync: it waits for a move that never comes when the pointer is there already.)
xd_click() {
  xdotool mousemove "$((XD_X + $1 * XD_SCALE))" "$((XD_TOP + $2 * XD_SCALE))" sleep 0.05 click 1 sleep 0.05
}

# Clicks keypad keys by caption: 0-9, A-F, M, G, + and -.
xd_keys() {
  local key col row
  for key in "$@"; do
    case "$key" in
      M) col=24 row=24 ;;  G) col=24 row=72 ;;  +) col=80 row=120 ;;  -) col=80 row=168 ;;
      C) col=176 row=24 ;; D) col=232 row=24 ;; E) col=288 row=24 ;; F) col=344 row=24 ;;
      8) col=176 row=72 ;; 9) col=232 row=72 ;; A) col=288 row=72 ;; B) col=344 row=72 ;;
      4) col=176 row=120 ;; 5) col=232 row=120 ;; 6) col=288 row=120 ;; 7) col=344 row=120 ;;
      0) col=176 row=168 ;; 1) col=232 row=168 ;; 2) col=288 row=168 ;; 3) col=344 row=168 ;;
      *) xd_fail "no key $key" ;;
    esac
    # keypad panel at (72, 114); keys are 41 x 33
    xd_click $((72 + col + 20)) $((114 + row + 16))
  done
}

# The File menu's item N (1 Open, 2 Save, 3 Exit), chosen with the keyboard once it is open.
xd_menu_file() {
  xdotool mousemove "$((XD_X + 16 * XD_SCALE))" "$((XD_TOP - 9 * XD_SCALE))" sleep 0.05 click 1
  sleep 0.3
  local i
  for i in $(seq "$1"); do xdotool key Down; done
  xdotool key Return
}

# File, Open, then the chosen path typed into the dialog.
xd_open_file() {
  xd_menu_file 1
  local dialog
  dialog=$(xd_find_window 'Load Program' 10) || xd_fail "the Load Program dialog did not appear"
  xdotool windowfocus --sync "$dialog" 2>/dev/null || true
  sleep 0.3
  xdotool type --delay 10 "$1"
  sleep 0.3
  xdotool key Return
  sleep 0.5
}

# Answers the message box titled $1 with Return, as a student would, through the keyboard focus
# that the modal box holds (an event sent to the box's window itself can miss it while the window
# manager maps it); fails if it is still open after a few tries.
xd_answer_box() {
  local box tries
  box=$(xd_find_window "$1" 5) || xd_fail "no box titled $1"
  for tries in $(seq 20); do
    xdotool windowactivate "$box" 2>/dev/null || true
    xdotool key Return
    sleep 0.2
    xd_find_window "$1" 1 >/dev/null || return 0
  done
  xd_fail "the box titled $1 did not close"
}

# The eight port A lights in a screenshot, PA0 first: 1 for red, 0 for anything else.
xd_lamps() {
  # ports panel at (8, 32), light i at (32, 16 + 24 i) within it, 20 x 20: sample each centre
  local i format='' colour out=''
  for i in 0 1 2 3 4 5 6 7; do
    format+="%[pixel:p{$((XD_X + 50 * XD_SCALE)),$((XD_TOP + (58 + 24 * i) * XD_SCALE))}] "
  done
  for colour in $(convert "$1" -format "$format" info:); do
    case "$colour" in
      'srgb(255,0,0)'|red) out+=1 ;;
      *) out+=0 ;;
    esac
  done
  echo "$out"
}

# Fails unless all of window $1's frame (its client area as the X server places it, with the
# extents the window manager reports) lies on the screen; prints the frame as LEFT TOP RIGHT
# BOTTOM (right and bottom exclusive).
xd_frame_on_screen() {
  local x y w h extents left right top bottom screen_w screen_h
  read -r x y w h < <(xwininfo -id "$1" |
    awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
         /^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF } END { print x, y, w, h }')
  extents=$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ' ')
  IFS=, read -r left right top bottom <<<"${extents:-0,0,0,0}"
  read -r screen_w screen_h < <(xdotool getdisplaygeometry)
  local l=$((x - left)) t=$((y - top)) r=$((x + w + right)) b=$((y + h + bottom))
  [ "$l" -ge 0 ] && [ "$t" -ge 0 ] && [ "$r" -le "$screen_w" ] && [ "$b" -le "$screen_h" ] ||
    xd_fail "window $1 reaches off the ${screen_w}x${screen_h} screen: frame $l,$t to $r,$b"
  echo "$l $t $r $b"
}
