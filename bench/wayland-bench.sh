#!/usr/bin/env bash
# Prints the Wayland figures of region-demo beside a bare libwayland-client program, each
# measure on its own private weston nested in a private Xvfb: start-up from exec to the
# first frame committed and peak resident memory (also without libdecor's drawing plugin, to
# show what it costs), and wl_pointer.motion to the commit of the label's new pixels.
# Usage: bench/wayland-bench.sh [build-dir]   (default: build; run by hand, not by CTest)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build}
runs=${RUNS:-30}
moves=${MOVES:-300}

cmake --build "$build" -j "$(nproc)" --target region-demo wayland_baseline wayland_probe >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
source bench/startup-table.sh

echo "== Start-up, exec to first frame committed, and peak memory (median of $runs runs)"
"$build/bench/wayland_probe" startup "$runs" "$build/bench/wayland_baseline" >"$tmp/base"
"$build/bench/wayland_probe" startup "$runs" "$build/region-demo" >"$tmp/demo"
# What the decoration library's drawing plugin costs: the same program with none to load
# (libdecor then shows the window undecorated).
mkdir "$tmp/no-plugins"
LIBDECOR_PLUGIN_DIR="$tmp/no-plugins" "$build/bench/wayland_probe" startup "$runs" "$build/region-demo" >"$tmp/bare-decor"
startup_header
startup_row "bare libwayland baseline" "$tmp/base"
startup_row "region-demo" "$tmp/demo"
startup_ratio "$tmp/demo" "$tmp/base" "   (goal: at most 1.5x each)"
startup_row "region-demo, no libdecor plugin" "$tmp/bare-decor"
startup_ratio "$tmp/bare-decor" "$tmp/base"

echo
echo "== wl_pointer.motion to the commit of the new label ($moves moves)"
"$build/bench/wayland_probe" latency "$moves" "$build/region-demo"
echo "   (goal: median at most 100 us)"
