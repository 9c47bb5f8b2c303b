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
value() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }

echo "== Start-up, exec to first frame committed, and peak memory (median of $runs runs)"
"$build/bench/wayland_probe" startup "$runs" "$build/bench/wayland_baseline" >"$tmp/base"
"$build/bench/wayland_probe" startup "$runs" "$build/region-demo" >"$tmp/demo"
# What the decoration library's drawing plugin costs: the same program with none to load
# (libdecor then shows the window undecorated).
mkdir "$tmp/no-plugins"
LIBDECOR_PLUGIN_DIR="$tmp/no-plugins" "$build/bench/wayland_probe" startup "$runs" "$build/region-demo" >"$tmp/bare-decor"
base_ms=$(value startup_ms_median "$tmp/base"); demo_ms=$(value startup_ms_median "$tmp/demo")
base_kib=$(value peak_rss_kib_median "$tmp/base"); demo_kib=$(value peak_rss_kib_median "$tmp/demo")
nop_ms=$(value startup_ms_median "$tmp/bare-decor"); nop_kib=$(value peak_rss_kib_median "$tmp/bare-decor")
printf '%-32s %10s %12s\n' "" "start-up ms" "peak RSS KiB"
printf '%-32s %10s %12s\n' "bare libwayland baseline" "$base_ms" "$base_kib"
printf '%-32s %10s %12s\n' "region-demo" "$demo_ms" "$demo_kib"
awk -v a="$demo_ms" -v b="$base_ms" -v c="$demo_kib" -v d="$base_kib" \
    'BEGIN { printf "%-32s %10.2fx %11.2fx   (goal: at most 1.5x each)\n", "ratio", a / b, c / d }'
printf '%-32s %10s %12s\n' "region-demo, no libdecor plugin" "$nop_ms" "$nop_kib"
awk -v a="$nop_ms" -v b="$base_ms" -v c="$nop_kib" -v d="$base_kib" \
    'BEGIN { printf "%-32s %10.2fx %11.2fx\n", "ratio", a / b, c / d }'

echo
echo "== wl_pointer.motion to the commit of the new label ($moves moves)"
"$build/bench/wayland_probe" latency "$moves" "$build/region-demo"
echo "   (goal: median at most 100 us)"
