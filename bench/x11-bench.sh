#!/usr/bin/env bash
# Prints the X11 figures of region-demo beside a bare Xlib program, on a private Xvfb
# (3840x2160, -noreset so that no run pays for a server reset): start-up from exec to the
# first frame on screen, peak resident memory, pointer move (XTest) to the label's new
# pixels on screen, resize to the first repainted pixel of the new area, the cost of
# presenting a frame with and without MIT-SHM, and how soon the program ends once its server
# is killed; then the start-up and the pointer move again with the accessibility bus up and a
# client listening.
# Usage: bench/x11-bench.sh [build-dir]   (default: build; run by hand, not by CTest)
#        RUNS=N rounds of start-up (30), PIN=CPUS to run the start-ups on those cores (taskset)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build}
runs=${RUNS:-30}
moves=${MOVES:-400}
resizes=${RESIZES:-200}

cmake --build "$build" -j "$(nproc)" --target region-demo x11_baseline x11_resize_baseline x11_probe x11_present_bench toolkit-bench >/dev/null

tmp=$(mktemp -d)
setsid Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 3840x2160x24 3>"$tmp/display" 2>/dev/null &
xvfb=$!
daemons=()
victim=
cleanup() {
    for pid in "${daemons[@]}" "$xvfb" ${victim:+"$victim"}; do kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT
for _ in $(seq 100); do [[ -s "$tmp/display" ]] && break; sleep 0.05; done
[[ -s "$tmp/display" ]] || { echo "x11-bench: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$tmp/display")"
unset REGION_DEMO_NO_SHM
# No session bus until the last part: the figures do not depend on the desktop the script runs in.
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
export XDG_RUNTIME_DIR="$tmp/run" GSETTINGS_BACKEND=memory
mkdir -m 700 "$XDG_RUNTIME_DIR"

source bench/startup-table.sh

echo "== Start-up, exec to first frame on screen, and peak memory ($runs rounds, the two programs"
echo "   interleaved, the first of each round taking turns; medians, and of the ratio within each round)"
# A shared machine's slow spells fall on both programs of a round alike: the ratio within a
# round is steadier than the ratio of two medians taken apart. PIN=CPUS runs both on those.
pin=()
[[ -n "${PIN:-}" ]] && pin=(taskset -c "$PIN")
: >"$tmp/rounds"
for round in $(seq "$runs"); do
    first=$build/bench/x11_baseline second=$build/region-demo
    (( round % 2 )) || { first=$build/region-demo second=$build/bench/x11_baseline; }
    "${pin[@]}" "$build/bench/x11_probe" startup 1 "$first" >"$tmp/first"
    "${pin[@]}" "$build/bench/x11_probe" startup 1 "$second" >"$tmp/second"
    if [[ $first == "$build/bench/x11_baseline" ]]; then base=$tmp/first demo=$tmp/second; else base=$tmp/second demo=$tmp/first; fi
    echo "$(value startup_ms_median "$base") $(value startup_ms_median "$demo") $(value peak_rss_kib_median "$base") $(value peak_rss_kib_median "$demo")" >>"$tmp/rounds"
done
median_of() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
printf 'startup_ms_median %s\npeak_rss_kib_median %s\n' "$(awk '{ print $1 }' "$tmp/rounds" | median_of)" \
    "$(awk '{ print $3 }' "$tmp/rounds" | median_of)" >"$tmp/base"
printf 'startup_ms_median %s\npeak_rss_kib_median %s\n' "$(awk '{ print $2 }' "$tmp/rounds" | median_of)" \
    "$(awk '{ print $4 }' "$tmp/rounds" | median_of)" >"$tmp/demo"
startup_header
startup_row "bare Xlib baseline" "$tmp/base"
startup_row "region-demo" "$tmp/demo"
startup_ratio "$tmp/demo" "$tmp/base"
printf '%-32s %10.3fx %11.3fx   (goal: start-up at most 1.05x; load average %s)\n' "median of the rounds' ratios" \
    "$(awk '{ print $2 / $1 }' "$tmp/rounds" | median_of)" "$(awk '{ print $4 / $3 }' "$tmp/rounds" | median_of)" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"

echo
echo "== Pointer move (XTest) to the label's new pixels on screen ($moves moves)"
"$build/bench/x11_probe" latency "$moves" "$build/region-demo" | grep -v peak_rss | tee "$tmp/latency"
echo "   (goal: median at most 2 ms)"

echo
echo "== The same at GDK_SCALE=2: the window and its frames in four times the pixels, beside scale 1"
GDK_SCALE=2 "$build/bench/x11_probe" startup "$runs" "$build/region-demo" >"$tmp/demo2"
GDK_SCALE=2 "$build/bench/x11_probe" latency "$moves" "$build/region-demo" | grep -v peak_rss >"$tmp/latency2"
demo_ms=$(value startup_ms_median "$tmp/demo"); demo_kib=$(value peak_rss_kib_median "$tmp/demo")
demo2_ms=$(value startup_ms_median "$tmp/demo2"); demo2_kib=$(value peak_rss_kib_median "$tmp/demo2")
move1=$(value move_to_label_ms_median "$tmp/latency"); move2=$(value move_to_label_ms_median "$tmp/latency2")
printf '%-28s %10s %12s %12s\n' "" "start-up ms" "peak RSS KiB" "move ms"
printf '%-28s %10s %12s %12s\n' "region-demo, scale 1" "$demo_ms" "$demo_kib" "$move1"
printf '%-28s %10s %12s %12s\n' "region-demo, GDK_SCALE=2" "$demo2_ms" "$demo2_kib" "$move2"
awk -v a="$demo2_ms" -v b="$demo_ms" -v c="$demo2_kib" -v d="$demo_kib" -v e="$move2" -v f="$move1" \
    'BEGIN { printf "%-28s %10.2fx %11.2fx %11.2fx   (goal: at most 1.2x, 1.2x, 2x)\n", "ratio", a / b, c / d, e / f }'

echo
echo "== Resize 284x237 -> 600x480 to the first repainted pixel of the new area, and to the whole"
echo "   new frame there (the green circle's new place), and back ($resizes rounds)"
"$build/bench/x11_probe" resize "$resizes" "$build/bench/x11_resize_baseline" >"$tmp/resize-base"
"$build/bench/x11_probe" resize "$resizes" "$build/region-demo" >"$tmp/resize-shm"
REGION_DEMO_NO_SHM=1 "$build/bench/x11_probe" resize "$resizes" "$build/region-demo" >"$tmp/resize-plain"
printf '%-28s %10s %10s %10s %10s\n' "" "new area" "ratio" "frame" "ratio"
row() {
    awk -v name="$1" -v a="$(value resize_to_repaint_ms_median "$2")" -v b="$(value resize_to_repaint_ms_median "$tmp/resize-base")" \
        -v c="$(value resize_to_frame_ms_median "$2")" -v d="$(value resize_to_frame_ms_median "$tmp/resize-base")" \
        'BEGIN { printf "%-28s %10s %9.2fx %10s %9.2fx\n", name, a, a / b, c, c / d }'
}
row "bare Xlib, fill on Expose" "$tmp/resize-base"
row "region-demo, MIT-SHM" "$tmp/resize-shm"
row "region-demo, plain puts" "$tmp/resize-plain"
echo "   (medians in ms; goal: the new area with MIT-SHM at most 0.6x)"

echo
echo "== Presenting one whole frame, the server's work included"
"$build/bench/x11_present_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null \
    | grep -E '_median|^Benchmark|^-'

kills=${KILLS:-9}
echo
echo "== The X server killed under region-demo: kill to the program's exit (median of $kills kills)"
times=()
for _ in $(seq "$kills"); do
    # A server of its own for each kill, so that the shared one above lives on.
    Xvfb -displayfd 4 -nolisten tcp -screen 0 1024x768x24 4>"$tmp/kill-display" 2>/dev/null &
    victim=$!
    disown "$victim"   # killed on purpose: the shell is not to report it
    for _ in $(seq 100); do [[ -s "$tmp/kill-display" ]] && break; sleep 0.05; done
    kill_display=":$(head -n1 "$tmp/kill-display")"
    DISPLAY=$kill_display "$build/region-demo" 2>/dev/null &
    demo=$!
    DISPLAY=$kill_display timeout 10 xdotool search --sync --pid "$demo" >/dev/null
    start=$(date +%s%N)
    kill -KILL "$victim"
    wait "$demo" 2>/dev/null || true
    end=$(date +%s%N)
    for _ in $(seq 200); do kill -0 "$victim" 2>/dev/null || break; sleep 0.01; done
    : >"$tmp/kill-display"
    times+=($(( (end - start) / 1000 )))
done
printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "exit after the kill: median %.2f ms, min %.2f ms, max %.2f ms\n", m / 1000, v[1] / 1000, v[NR] / 1000 }'
echo "   (the tests only bound it at ten seconds)"

echo
echo "== With the accessibility bus up: session bus, launcher, registry, accessibility on, a client"
echo "   listening for the label's name and text changes"
if [[ ! -x /usr/libexec/at-spi-bus-launcher ]] || ! /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; then
    echo "   (skipped: at-spi2-core or python3-pyatspi is missing)"
    exit 0
fi
setsid dbus-daemon --session --nofork --print-address=3 3>"$tmp/session" >/dev/null 2>&1 &
daemons+=($!)
for _ in $(seq 100); do [[ -s "$tmp/session" ]] && break; sleep 0.05; done
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$tmp/session")
setsid /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
daemons+=($!)
a11y() { gdbus call --session -d org.a11y.Bus -o /org/a11y/bus -m "$@" 2>/dev/null; }
for _ in $(seq 100); do a11y org.a11y.Bus.GetAddress >/dev/null && break; sleep 0.05; done
a11y org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<true>' >/dev/null
AT_SPI_BUS_ADDRESS=$(a11y org.a11y.Bus.GetAddress | sed "s/^('//; s/',)$//")
export AT_SPI_BUS_ADDRESS
setsid /usr/libexec/at-spi2-registryd >/dev/null 2>&1 &
daemons+=($!)
setsid /usr/bin/python3 -c '
import pyatspi
heard = lambda event: None
pyatspi.Registry.registerEventListener(heard, "object:property-change:accessible-name", "object:text-changed")
print("listening", flush=True)
pyatspi.Registry.start()
' >"$tmp/listener" 2>/dev/null &
daemons+=($!)
for _ in $(seq 100); do [[ -s "$tmp/listener" ]] && break; sleep 0.05; done

"$build/bench/x11_probe" startup "$runs" "$build/region-demo" >"$tmp/demo-bus"
bus_ms=$(value startup_ms_median "$tmp/demo-bus"); base_ms=$(value startup_ms_median "$tmp/base")
printf '%-28s %10s\n' "region-demo, bus up" "$bus_ms"
awk -v a="$bus_ms" -v b="$base_ms" 'BEGIN { printf "%-28s %10.2fx   (goal: at most 1.5x)\n", "ratio", a / b }'
echo "   pointer move to the label's new pixels, bus up ($moves moves):"
"$build/bench/x11_probe" latency "$moves" "$build/region-demo" | grep -v peak_rss | tee "$tmp/latency-bus"
awk -v a="$(value move_to_label_ms_median "$tmp/latency-bus")" -v b="$(value move_to_label_ms_median "$tmp/latency")" \
    'BEGIN { printf "%-28s %+10.3f ms   (goal: at most +0.1 ms)\n", "median, bus up - without", a - b }'
echo "   one caption change through the toolkit on the offscreen backend, CPU time, without and"
echo "   with its announcement on the bus (toolkit-bench, medians of 5):"
"$build/bench/toolkit-bench" --benchmark_filter='^move/caption' --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true 2>/dev/null | grep _median
