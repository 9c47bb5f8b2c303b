#!/usr/bin/env bash
# Prints the accessibility figures of region-demo, each part on a private desktop of its own
# from tests/support/test-desktop:
#   - CPU per label-changing move through the toolkit (toolkit-bench, offscreen backend):
#     accessibility off, on with nobody listening, on with a client listening;
#   - pointer move (XTest) to the label's new pixels on screen with no bus, and with the bus up
#     and a client listening;
#   - a session bus that takes the connection and never answers: exec to the first frame on X11
#     and on Wayland, and the pointer move to the label;
#   - 5,000 calls a second on the accessibility bus for 10 s: the pointer move to the label's
#     new pixels and the program's memory throughout;
#   - 20,000 caption changes with the accessibility bus stopped: memory, and the close;
#   - with Orca running (tests/support/orca-launcher): the pointer move to the label's new
#     pixels against no bus in the same run, and the move to the caption in Orca's log;
#   - 100,000 EventListenerRegistered signals from a peer that is not the registry: the
#     program's memory, and its CPU per caption change with a client listening, before and after;
#   - 80,000 calls from 4 callers that never read their replies: the pointer move to the label's
#     new pixels throughout, and the program's memory before, at most and once they left
#     (medians of FLOOD_RUNS desktops, 3 by default). With BASELINE=path/to/region-demo these
#     two are measured for that program as well, in the same run.
# Usage: bench/a11y-bench.sh [build-dir]   (default: build; run by hand, not by CTest)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build}
runs=${RUNS:-20}
moves=${MOVES:-400}
cmake --build "$build" -j "$(nproc)" --target region-demo atspi_app scene_json x11_probe wayland_probe toolkit-bench >/dev/null
launcher=tests/support/test-desktop
value() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Runs "$@" on a desktop started with the options in $desktop_options, its variables exported;
# the desktop ends with the subshell.
on_desktop() {
    (
        coproc desk { exec "$launcher" $desktop_options; }
        while read -r -u "${desk[0]}" word name rest; do
            case $word in
                ready) break ;;
                set) export "$name=$rest" ;;
                unset) unset "$name" ;;
            esac
        done
        "$@"
    )
}

listening() {
    /usr/bin/python3 -c '
import pyatspi
pyatspi.Registry.registerEventListener(lambda event: None, "object:property-change:accessible-name", "object:text-changed")
print("listening", flush=True)
pyatspi.Registry.start()
' >"$tmp/listener" 2>/dev/null &
    listener=$!
    for _ in $(seq 200); do [[ -s "$tmp/listener" ]] && break; sleep 0.05; done
}

caption_cpu() {
    "$build/bench/toolkit-bench" --benchmark_filter='^move/caption' --benchmark_repetitions=5 \
        --benchmark_report_aggregates_only=true 2>/dev/null | awk '/_median/ { print $1, $4 }'
}
cpu_parts() {
    caption_cpu >"$tmp/cpu-quiet"
    listening
    caption_cpu >"$tmp/cpu-heard"
    kill "$listener"; rm -f "$tmp/listener"
}
echo "== CPU per label-changing move through the toolkit (toolkit-bench, medians of 5, ns)"
desktop_options="--x11 --accessibility=on" on_desktop cpu_parts
off=$(awk '$1 ~ /^move\/caption\/0/ { print $2 }' "$tmp/cpu-quiet")
quiet=$(awk '$1 ~ /published/ { print $2 }' "$tmp/cpu-quiet")
heard=$(awk '$1 ~ /published/ { print $2 }' "$tmp/cpu-heard")
off2=$(awk '$1 ~ /^move\/caption\/0/ { print $2 }' "$tmp/cpu-heard")
printf '%-40s %8s\n' "accessibility off" "$off" "on, nobody listening" "$quiet" "off (second run)" "$off2" \
    "on, a client listening" "$heard"
awk -v a="$quiet" -v b="$off" -v c="$heard" -v d="$off2" 'BEGIN {
    printf "%-40s %7.2fx   (goal: at most 1.1x)\n%-40s %7.2fx\n", "nobody listening / off", a / b,
           "a client listening / off", c / d }'

echo
echo "== Pointer move (XTest) to the label's new pixels on screen, and the program's CPU per move ($moves moves)"
latency() { "$build/bench/x11_probe" latency "$moves" "$build/region-demo" | grep -v peak_rss >"$1"; }
desktop_options="--x11" on_desktop latency "$tmp/move-nobus"
bus_latency() { latency "$tmp/move-quiet"; listening; latency "$tmp/move-heard"; kill "$listener"; rm -f "$tmp/listener"; }
desktop_options="--x11 --accessibility=on" on_desktop bus_latency
row() {
    printf '%-40s %8s ms (p90 %s), CPU %s us a move\n' "$1" "$(value move_to_label_ms_median "$2")" \
        "$(value move_to_label_ms_p90 "$2")" "$(value program_cpu_us_per_move "$2")"
}
row "no bus (accessibility off)" "$tmp/move-nobus"
row "bus up, nobody listening" "$tmp/move-quiet"
row "bus up, a client listening" "$tmp/move-heard"
awk -v a="$(value move_to_label_ms_median "$tmp/move-heard")" -v b="$(value move_to_label_ms_median "$tmp/move-nobus")" \
    -v c="$(value program_cpu_us_per_move "$tmp/move-quiet")" -v d="$(value program_cpu_us_per_move "$tmp/move-nobus")" \
    'BEGIN { printf "%-40s %7.2fx   (goal: at most 1.2x)\n%-40s %7.2fx   (goal: at most 1.1x)\n",
             "move to label, listening / no bus", a / b, "CPU a move, nobody listening / no bus", c / d }'

echo
echo "== A session bus that never answers (median of $runs starts)"
stalled_x11() {
    "$build/bench/x11_probe" startup "$runs" "$build/region-demo" >"$tmp/stalled-start"
    latency "$tmp/stalled-move"
}
desktop_options="--x11 --stalled-session-bus" on_desktop stalled_x11
printf '%-40s %8s ms\n' "X11: exec to the first frame" "$(value startup_ms_median "$tmp/stalled-start")"
/usr/bin/python3 tests/a11y/atspi_test.py stalled_figures "$build/region-demo" "$build/tests/a11y/atspi_app" \
    --scene="$build/tests/support/scene.json" --window-system=wayland | grep -v passed
printf '%-40s %8s ms (p90 %s)   (goal: first frame within 1 s, move within 50 ms)\n' \
    "X11: pointer move to the label" "$(value move_to_label_ms_median "$tmp/stalled-move")" \
    "$(value move_to_label_ms_p90 "$tmp/stalled-move")"

echo
echo "== 5,000 calls a second on the accessibility bus for 10 s; 20,000 caption changes with it stopped"
REGION_DEMO_CHANGES=20000 /usr/bin/python3 tests/a11y/atspi_test.py flood_figures "$build/region-demo" \
    "$build/tests/a11y/atspi_app" --scene="$build/tests/support/scene.json" --window-system=x11
REGION_DEMO_CHANGES=20000 /usr/bin/python3 tests/a11y/atspi_test.py stopped_accessibility_bus "$build/region-demo" \
    "$build/tests/a11y/atspi_app" --scene="$build/tests/support/scene.json" --window-system=x11 | grep -v passed

echo
echo "== Orca running (its settings private, no speech server): pointer move (XTest) to the label's new pixels ($moves moves)"
desktop_options="--x11" on_desktop latency "$tmp/orca-nobus"
desktop_options="--x11 --orca" on_desktop latency "$tmp/orca-heard"
row "no bus (accessibility off)" "$tmp/orca-nobus"
row "Orca running" "$tmp/orca-heard"
awk -v a="$(value move_to_label_ms_median "$tmp/orca-heard")" -v b="$(value move_to_label_ms_median "$tmp/orca-nobus")" \
    'BEGIN { printf "%-40s %7.2fx   (goal: at most 1.2x)\n", "move to label, Orca / no bus", a / b }'
MOVES=${ORCA_MOVES:-60} /usr/bin/python3 tests/a11y/orca_test.py latency_figures "$build/region-demo" \
    "$build/tests/a11y/atspi_app" --scene="$build/tests/support/scene.json" | grep -v passed

echo
echo "== Hostile peers on the accessibility bus (atspi_bus_test.py)"
# BASELINE=another/region-demo: the same figures for it too, each beside ours.
for figures in spoofed_figures unread_figures; do
    for program in ${BASELINE:+"$BASELINE"} "$build/region-demo"; do
        [[ -n ${BASELINE:-} ]] && echo "-- $program"
        /usr/bin/python3 tests/a11y/atspi_bus_test.py "$figures" "$program" "$build/tests/a11y/atspi_app" \
            --scene="$build/tests/support/scene.json" | grep -v passed
    done
done
