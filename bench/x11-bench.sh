#!/usr/bin/env bash
# Prints the X11 figures of region-demo beside a bare Xlib program, on a private Xvfb
# (3840x2160, -noreset so that no run pays for a server reset): start-up from exec to the
# first frame on screen, peak resident memory, pointer move (XTest) to the label's new
# pixels on screen, and the cost of presenting a frame with and without MIT-SHM.
# Usage: bench/x11-bench.sh [build-dir]   (default: build; run by hand, not by CTest)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build}
runs=${RUNS:-30}
moves=${MOVES:-400}

cmake --build "$build" -j "$(nproc)" --target region-demo x11_baseline x11_probe x11_present_bench >/dev/null

tmp=$(mktemp -d)
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 3840x2160x24 3>"$tmp/display" 2>/dev/null &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$tmp"' EXIT
for _ in $(seq 100); do [[ -s "$tmp/display" ]] && break; sleep 0.05; done
[[ -s "$tmp/display" ]] || { echo "x11-bench: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$tmp/display")"
unset REGION_DEMO_NO_SHM

value() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }

echo "== Start-up, exec to first frame on screen, and peak memory (median of $runs runs)"
"$build/bench/x11_probe" startup "$runs" "$build/bench/x11_baseline" >"$tmp/base"
"$build/bench/x11_probe" startup "$runs" "$build/region-demo" >"$tmp/demo"
base_ms=$(value startup_ms_median "$tmp/base"); demo_ms=$(value startup_ms_median "$tmp/demo")
base_kib=$(value peak_rss_kib_median "$tmp/base"); demo_kib=$(value peak_rss_kib_median "$tmp/demo")
printf '%-28s %10s %12s\n' "" "start-up ms" "peak RSS KiB"
printf '%-28s %10s %12s\n' "bare Xlib baseline" "$base_ms" "$base_kib"
printf '%-28s %10s %12s\n' "region-demo" "$demo_ms" "$demo_kib"
awk -v a="$demo_ms" -v b="$base_ms" -v c="$demo_kib" -v d="$base_kib" \
    'BEGIN { printf "%-28s %10.2fx %11.2fx   (goal: at most 1.5x each)\n", "ratio", a / b, c / d }'

echo
echo "== Pointer move (XTest) to the label's new pixels on screen ($moves moves)"
"$build/bench/x11_probe" latency "$moves" "$build/region-demo" | grep -v peak_rss
echo "   (goal: median at most 2 ms)"

echo
echo "== Presenting one whole frame, the server's work included"
"$build/bench/x11_present_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null \
    | grep -E '_median|^Benchmark|^-'
