#!/usr/bin/env bash
# Installs what building and running need, builds the program alone (build/region-demo;
# a new build/ is configured without tests and benchmarks) and its manual page
# (man -l build/shell/region-demo.1), and starts it on the current session: natively on
# Wayland where a compositor is there, else on X11.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

# Asked for a picture, help or the version, the program needs no display; otherwise say
# what is missing before spending a minute on a build.
needs_display=1
for arg in "$@"; do
    case "$arg" in
        --snapshot=*|--snapshot|-h|--help|-V|--version|--backend=offscreen) needs_display=0 ;;
    esac
done
wayland_socket=0
[[ -n "${XDG_RUNTIME_DIR:-}" && -S "${XDG_RUNTIME_DIR}/wayland-0" ]] && wayland_socket=1
if [[ $needs_display -eq 1 && -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && $wayland_socket -eq 0 ]]; then
    cat >&2 <<'MSG'
region-demo: no Wayland compositor (WAYLAND_DISPLAY is not set) and no X display (DISPLAY is not set).
To get a picture of the window without any display:
    ./run.sh --snapshot=region-demo.png
To see the window, run it on a desktop session. To run it on a virtual X server, where it
runs but nothing is visible (xvfb-run comes with the package xvfb):
    xvfb-run -a ./run.sh
MSG
    exit 1
fi

./cmake/install-deps.sh packages.txt
echo "Building region-demo in build/"
# A build/ that test.sh has configured keeps its tests: only the program's target is built.
options=()
[[ -f build/CMakeCache.txt ]] || options=(-DREGION_DEMO_TESTS=OFF -DREGION_DEMO_BENCH=OFF)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "${options[@]}" >/dev/null
cmake --build build -j "$(nproc)" --target region-demo region-demo-manpage-page >/dev/null
exec ./build/region-demo "$@"
