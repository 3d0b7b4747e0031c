#!/usr/bin/env bash
# The front panel's figures, on an optimised build in build-panel-release:
#   one tick offscreen (median and worst), the 250-instruction cadence and the CPU share of a
#   running and a stopped machine in a real window under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-panel-release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-panel-release -j "$(nproc)" --target panel_bench panel_measure >/dev/null
QT_QPA_PLATFORM=offscreen ./build-panel-release/bench/panel_bench
xvfb-run -a -s "-screen 0 800x600x24" ./build-panel-release/bench/panel_measure cadence
xvfb-run -a -s "-screen 0 800x600x24" ./build-panel-release/bench/panel_measure cpu 10
