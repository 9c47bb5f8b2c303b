#!/usr/bin/env bash
# Prints what a 60 Hz resize drag of a large window costs region-demo on the compositor for
# tests (on a private test desktop): 180 configures, one every 16 ms, from 3,440 x 1,820 to
# 3,800 x 2,000, the frame callbacks answered at each; with our own frame and with the
# compositor's. Per case, medians of RUNS runs (5), each on a new compositor: the commits and
# their lag in frames, the frames missed, the program's CPU over the drag beside the CPU of
# painting as many frames at the final size with no configures (same run), and the close,
# sent during a drag, to the exit.
# Usage: bench/wayland-drag-bench.sh [build-dir]   (default: build; run by hand, not by CTest)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build}
runs=${RUNS:-5}

cmake --build "$build" -j 8 --target region-demo wayland_drag_probe >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
value() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }

echo "== 60 Hz resize drag, 3,440 x 1,820 to 3,800 x 2,000 in 180 steps (median of $runs runs)"
printf '%-18s %8s %8s %8s %8s %10s %10s %7s %9s\n' "" commits "max lag" ">1 lag" missed "drag ms" "paint ms" ratio "close ms"
for row in "frame:our frame" "server:compositor's"; do
    IFS=: read -r mode name <<<"$row"
    "$build/bench/wayland_drag_probe" "$mode" "$runs" "$build/region-demo" >"$tmp/$mode"
    printf '%-18s %8s %8s %8s %8s %10s %10s %7s %9s\n' "$name" "$(value drag_commits_median "$tmp/$mode")" \
        "$(value drag_lag_max_frames "$tmp/$mode")" "$(value drag_commits_lagging_median "$tmp/$mode")" \
        "$(value drag_frames_missed_median "$tmp/$mode")" "$(value drag_cpu_ms_median "$tmp/$mode")" \
        "$(value paint_cpu_ms_median "$tmp/$mode")" "$(value drag_cpu_ratio_median "$tmp/$mode")" \
        "$(value close_ms_median "$tmp/$mode")"
done
echo "   (goals: 180 commits, lag at most 1 frame, CPU ratio at most 1.5, close within 100 ms)"
