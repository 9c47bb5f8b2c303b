#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: a normal Release build
# (build/) and an AddressSanitizer + UndefinedBehaviorSanitizer build (build-asan/).
# Before them, each fuzz target (clang, build-fuzz/) runs for REGION_DEMO_FUZZ_SECONDS
# (25 by default), all at once; any crash, leak or sanitizer report fails.
#
# One line per stage. A build's output is shown only when it fails; of the tests, those that
# failed with their output and those skipped with their reason. The whole logs stay in the
# build directories (build*/build.log, build*/ctest.log, build*/ctest.xml). The last line is
# the summary of all three runs, in CTest's words; the exit code is non-zero on any failure.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
./cmake/install-deps.sh packages.txt packages-test.txt

jobs=$(nproc)
status=0

# build DIR WHAT CMAKE-OPTION...: configures and builds DIR quietly.
build() {
    local dir=$1 what=$2 started=$SECONDS
    shift 2
    mkdir -p "$dir"
    local log=$dir/build.log
    local target=()
    [[ $dir == build-fuzz ]] && target=(--target fuzzers)
    if ! { cmake -S . -B "$dir" "$@" && cmake --build "$dir" -j "$jobs" "${target[@]}"; } >"$log" 2>&1; then
        cat "$log"
        echo "Building $dir/ ($what) FAILED; its whole log: $log"
        exit 1
    fi
    echo "Built $dir/ ($what) in $((SECONDS - started)) s"
}

build build "Release, tests and benchmarks" -DCMAKE_BUILD_TYPE=Release -DREGION_DEMO_WERROR=ON \
      -DREGION_DEMO_TESTS=ON -DREGION_DEMO_BENCH=ON
build build-asan "AddressSanitizer and UndefinedBehaviorSanitizer" -DCMAKE_BUILD_TYPE=Debug \
      -DREGION_DEMO_WERROR=ON -DREGION_DEMO_SANITIZE=ON -DREGION_DEMO_TESTS=ON -DREGION_DEMO_BENCH=OFF
build build-fuzz "clang, the fuzz targets" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
      -DCMAKE_CXX_COMPILER=clang++ -DREGION_DEMO_FUZZ=ON -DREGION_DEMO_TESTS=OFF -DREGION_DEMO_BENCH=OFF \
      -DREGION_DEMO_FUZZ_SECONDS="${REGION_DEMO_FUZZ_SECONDS:-25}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# tests WHAT DIR CTEST-OPTION...: runs DIR's tests, one line for the run, then what failed or
# was skipped; the counts go into the summary below.
passed=0
total=0
tests() {
    local what=$1 dir=$2 started=$SECONDS
    shift 2
    local counts
    ctest --test-dir "$dir" --output-junit ctest.xml "$@" >"$dir/ctest.log" 2>&1 || status=1
    if ! counts=$(/usr/bin/python3 tests/support/ctest-report "$what" "$dir/ctest.xml" "$((SECONDS - started))"); then
        status=1
        tail -n 20 "$dir/ctest.log"
        echo "$what: no results; the whole log: $dir/ctest.log"
        return
    fi
    read -r p t <<<"$(tail -n 1 <<<"$counts")"
    sed '$d' <<<"$counts"
    passed=$((passed + p))
    total=$((total + t))
}

# The runs are bounded in time, not work: all five at once take the same 25 s on any
# number of cores.
tests "Fuzzing (build-fuzz/)" build-fuzz -j 5
tests "Tests, sanitizer build (build-asan/)" build-asan -j "$jobs"
tests "Tests, release build (build/)" build -j "$jobs"

failed=$((total - passed))
percent=$((total > 0 ? passed * 100 / total : 0))
echo
echo "${percent}% tests passed, ${failed} tests failed out of ${total}"
exit $status
