#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: a normal Release build
# (build/) and an AddressSanitizer + UndefinedBehaviorSanitizer build (build-asan/).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
./cmake/install-deps.sh packages.txt packages-test.txt

jobs=$(nproc)
status=0

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DREGION_DEMO_WERROR=ON \
      -DREGION_DEMO_TESTS=ON -DREGION_DEMO_BENCH=ON >/dev/null
cmake --build build -j "$jobs"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DREGION_DEMO_WERROR=ON \
      -DREGION_DEMO_SANITIZE=ON -DREGION_DEMO_TESTS=ON -DREGION_DEMO_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

echo "== Tests, sanitizer build =="
ctest --test-dir build-asan --output-on-failure -j "$jobs" || status=1
echo "== Tests, release build =="
ctest --test-dir build --output-on-failure -j "$jobs" || status=1
exit $status
