#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program on the current display.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
./cmake/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target region-demo
if [[ -z "${DISPLAY:-}" ]]; then
    cat >&2 <<'MSG'
region-demo: no X display (DISPLAY is not set).
Run it on a desktop session, or under a virtual X server:
    Xvfb :99 -nolisten tcp & DISPLAY=:99 ./run.sh
or  xvfb-run -a ./run.sh
MSG
    exit 1
fi
exec ./build/region-demo "$@"
