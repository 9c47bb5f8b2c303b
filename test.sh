#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: a normal Release build
# (build/) and an AddressSanitizer + UndefinedBehaviorSanitizer build (build-asan/).
# Before them, each fuzz target (clang, build-fuzz/) runs for REGION_DEMO_FUZZ_SECONDS
# (25 by default), all at once; any crash, leak or sanitizer report fails.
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
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DREGION_DEMO_FUZZ=ON -DREGION_DEMO_TESTS=OFF -DREGION_DEMO_BENCH=OFF \
      -DREGION_DEMO_FUZZ_SECONDS="${REGION_DEMO_FUZZ_SECONDS:-25}" >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzzers

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# The runs are bounded in time, not work: all five at once take the same 25 s on any
# number of cores.
echo "== Fuzzing =="
ctest --test-dir build-fuzz --output-on-failure -j 5 || status=1
echo "== Tests, sanitizer build =="
ctest --test-dir build-asan --output-on-failure -j "$jobs" || status=1
echo "== Tests, release build =="
ctest --test-dir build --output-on-failure -j "$jobs" || status=1
exit $status
