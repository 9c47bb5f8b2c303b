#!/usr/bin/env bash
# Prints how soon region-demo honours the user's close under a hostile compositor (the
# compositor for tests, on a private test desktop): from the close to the program's exit,
# during a 60 Hz storm of configures of a 3,800 x 2,000 window (a resize drag's sizes), with
# every buffer held (the compositor releases none), and with the error box up, side by side;
# then the CPU that a storm of 1,000 scale changes a second costs, and the frames it makes,
# with frame callbacks at 60 Hz. Medians of RUNS runs (10), each on a new compositor.
# Usage: bench/wayland-close-bench.sh [build-dir]   (default: build; run by hand, not by CTest)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build}
runs=${RUNS:-10}

cmake --build "$build" -j 8 --target region-demo wayland_close_probe >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
value() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }

echo "== The close to the exit, 60 Hz configures of a 3,800 x 2,000 window (median of $runs runs)"
printf '%-36s %10s %10s %7s\n' "" "median ms" "max ms" "failed"
for row in "storm:the storm" "held:the storm, every buffer held" "box:the storm, the error box up"; do
    IFS=: read -r mode name <<<"$row"
    "$build/bench/wayland_close_probe" "$mode" "$runs" "$build/region-demo" >"$tmp/$mode" 2>"$tmp/$mode.err" || true
    printf '%-36s %10s %10s %7s\n' "$name" "$(value close_ms_median "$tmp/$mode")" \
        "$(value close_ms_max "$tmp/$mode")" "$(value runs_failed "$tmp/$mode")"
done
echo "   (goal: within 100 ms)"

echo
echo "== 1,000 changes of the preferred scale a second (1.25 and 1.5 in turn), frame callbacks at 60 Hz (median of $runs runs)"
"$build/bench/wayland_close_probe" scales "$runs" "$build/region-demo" >"$tmp/scales"
printf '%-36s %10s %14s\n' "" "CPU, cores" "frames a second"
printf '%-36s %10s %14s\n' "region-demo" "$(value storm_cpu_cores_median "$tmp/scales")" \
    "$(value storm_frames_per_second_median "$tmp/scales")"
echo "   (goal: one frame a frame callback at most, the CPU of those frames alone)"
