#!/usr/bin/env bash
# Renews docs/screenshot.png: the main window of the built program, in a real window under Xvfb,
# running the light chaser sample.
#   scripts/screenshot.sh [build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
program=$build/src/app/zolt-simulator
sample=$PWD/$build/examples/CHASER.ZLT
[ -x "$program" ] && [ -f "$sample" ] || { echo "build first: make" >&2; exit 1; }
mkdir -p docs

if [ -z "${XDRIVE_IN_XVFB:-}" ]; then
  XDRIVE_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

source scripts/xdrive.sh
trap xd_stop EXIT
xd_start "$program"
xd_open_file "$sample"
xd_keys G 0 2 0 0 G
# a moment after the light has moved on a few places
sleep 2.2
shot=$(mktemp --suffix=.png)
xd_screenshot "$shot"
convert "$shot" -crop "${XD_W}x${XD_H}+${XD_X}+${XD_Y}" +repage docs/screenshot.png
rm -f "$shot"
echo "wrote docs/screenshot.png"
