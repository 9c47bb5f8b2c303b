#!/usr/bin/env bash
# Prints the Wayland figures of region-demo beside a bare xdg-shell client that draws the same
# scene with FreeType and no decorations (the floor), each
# measure on its own private weston nested in a private Xvfb: start-up from exec to the
# first frame committed and peak resident memory (and when region-demo's first frame was on
# screen, by weston's answer to its frame callback), and wl_pointer.motion to the commit of the label's new pixels; then
# region-demo's start-up, peak memory and motion to commit on an output of scale 2 (weston
# --scale=2) beside scale 1. SCALE=N sets that second scale (1 to 4; SCALE=1 leaves it out).
# Usage: bench/wayland-bench.sh [build-dir]   (default: build; run by hand, not by CTest)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build}
runs=${RUNS:-30}
moves=${MOVES:-300}
scale=${SCALE:-2}

cmake --build "$build" -j "$(nproc)" --target region-demo wayland_baseline wayland_probe >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
source bench/startup-table.sh

echo "== Start-up, exec to first frame committed, and peak memory (median of $runs runs, the two programs in turn)"
# The floor: a bare xdg-shell client (wl_shm, FreeType, no decorations) drawing the same scene.
"$build/bench/wayland_probe" startup "$runs" "$build/bench/wayland_baseline,$build/region-demo" >"$tmp/both"
sed -n 's/^\([a-z_]*\)\.0 /\1 /p' "$tmp/both" >"$tmp/base"
sed -n 's/^\([a-z_]*\)\.1 /\1 /p' "$tmp/both" >"$tmp/demo"
startup_header
startup_row "bare xdg-shell floor" "$tmp/base"
startup_row "region-demo" "$tmp/demo"
startup_ratio "$tmp/demo" "$tmp/base" "   (goal: at most 1.3x and 1.5x)"
echo "region-demo's first frame on screen (weston's answer to its frame callback): $(value on_screen_ms_median "$tmp/demo") ms" \
     "after the exec, $(value commit_to_repaint_ms_median "$tmp/demo") ms after its commit (at most" \
     "$(value commit_to_repaint_ms_max "$tmp/demo")); in weston's first repaint after the commit in" \
     "$(value first_repaint_runs "$tmp/demo") runs   (goal: 19 of 21)"

echo
echo "== wl_pointer.motion to the commit of the new label ($moves moves)"
"$build/bench/wayland_probe" latency "$moves" "$build/region-demo" | tee "$tmp/latency"
echo "   (goal: median at most 100 us)"

[[ $scale == 1 ]] && exit 0
echo
echo "== The same on an output of scale $scale (weston --scale=$scale): buffers of $scale x $scale times the pixels, beside scale 1"
WAYLAND_PROBE_SCALE=$scale "$build/bench/wayland_probe" startup "$runs" "$build/region-demo" >"$tmp/demo-scaled"
WAYLAND_PROBE_SCALE=$scale "$build/bench/wayland_probe" latency "$moves" "$build/region-demo" >"$tmp/latency-scaled"
printf '%-28s %10s %12s %12s\n' "" "start-up ms" "peak RSS KiB" "motion us"
for row in "scale 1:$tmp/demo:$tmp/latency" "scale $scale:$tmp/demo-scaled:$tmp/latency-scaled"; do
    IFS=: read -r name up moved <<<"$row"
    printf '%-28s %10s %12s %12s\n' "region-demo, $name" "$(value startup_ms_median "$up")" \
        "$(value peak_rss_kib_median "$up")" "$(value motion_to_commit_us_median "$moved")"
done
awk -v a="$(value startup_ms_median "$tmp/demo-scaled")" -v b="$(value startup_ms_median "$tmp/demo")" \
    -v c="$(value peak_rss_kib_median "$tmp/demo-scaled")" -v d="$(value peak_rss_kib_median "$tmp/demo")" \
    -v e="$(value motion_to_commit_us_median "$tmp/latency-scaled")" -v f="$(value motion_to_commit_us_median "$tmp/latency")" \
    'BEGIN { printf "%-28s %10.2fx %11.2fx %11.2fx   (goal at scale 2: at most 1.2x, 1.2x, 2x)\n", "ratio", a / b, c / d, e / f }'
