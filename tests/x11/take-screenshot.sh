#!/usr/bin/env bash
# Takes docs/screenshot.png: region-demo on a private Xvfb, the pointer over the lens where
# the circles overlap, the client area captured by x11_snapshot.
# Usage: tests/x11/take-screenshot.sh [build-dir]   (default: build)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
build=${1:-build}
cmake --build "$build" -j "$(nproc)" --target region-demo x11_snapshot >/dev/null

tmp=$(mktemp -d)
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1024x768x24 3>"$tmp/display" 2>/dev/null &
xvfb=$!
demo=
trap '[[ -n "$demo" ]] && kill "$demo" 2>/dev/null; kill "$xvfb" 2>/dev/null; wait 2>/dev/null; rm -rf "$tmp"' EXIT
for _ in $(seq 100); do [[ -s "$tmp/display" ]] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$tmp/display")"

"$build/region-demo" &
demo=$!
mkdir -p docs
"$build/tests/x11/x11_snapshot" "$demo" docs/screenshot.png 140 125
echo "wrote docs/screenshot.png"
