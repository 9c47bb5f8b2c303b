#!/usr/bin/env bash
# Usage: tests/soak.sh [ROUNDS [CTEST-OPTION...]]
# Runs the whole suite ROUNDS times (5 by default) in both builds that ./test.sh makes (build/
# and build-asan/) with one busy loop per core, and prints which tests failed in which round:
# for a developer who wants to see the suite hold under load before stopping. More options go
# to ctest (-R Wayland: only those tests). Not run by ./test.sh. The logs stay in build*/soak/.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
rounds=${1:-5}
if [[ ! $rounds =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: tests/soak.sh [ROUNDS [CTEST-OPTION...]]" >&2
    exit 2
fi
shift $(($# > 0 ? 1 : 0))
builds=(build-asan build)
for dir in "${builds[@]}"; do
    if [[ ! -f $dir/CTestTestfile.cmake ]]; then
        echo "soak.sh: no tests in $dir/; run ./test.sh first" >&2
        exit 1
    fi
    rm -rf "$dir/soak"
    mkdir -p "$dir/soak"
done
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

busy=()
stop() {
    for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap stop EXIT
for _ in $(seq "$(nproc)"); do
    (while :; do :; done) &
    busy+=($!)
done
echo "${#busy[@]} busy loops running; $rounds rounds of ctest in ${builds[*]}"

for round in $(seq "$rounds"); do
    for dir in "${builds[@]}"; do
        started=$SECONDS
        ctest --test-dir "$dir" -j "$(nproc)" "$@" --output-junit "$PWD/$dir/soak/round-$round.xml" \
              >"$dir/soak/round-$round.log" 2>&1 || true
        echo "round $round, $dir: $(grep -E '^[0-9]+% tests passed' "$dir/soak/round-$round.log" || echo 'no summary') ($((SECONDS - started)) s)"
    done
done
stop
busy=()

/usr/bin/python3 - "$rounds" "${builds[@]}" <<'TABLE'
import sys
import xml.etree.ElementTree as ElementTree
rounds, builds = int(sys.argv[1]), sys.argv[2:]
failed = {}
for build in builds:
    for r in range(1, rounds + 1):
        try:
            cases = ElementTree.parse("%s/soak/round-%d.xml" % (build, r)).getroot().iter("testcase")
        except (OSError, ElementTree.ParseError):
            failed.setdefault(("(no results)", build), set()).add(r)
            continue
        for case in cases:
            if case.find("failure") is not None or case.get("status") == "fail":
                failed.setdefault((case.get("name"), build), set()).add(r)
print()
if not failed:
    print("No test failed in %d rounds of %s." % (rounds, " and ".join(builds)))
    sys.exit(0)
width = max(len(name) for name, _ in failed)
print("%-*s  %-10s  %s" % (width, "failed test", "build", "  ".join("%2d" % r for r in range(1, rounds + 1))))
for (name, build), which in sorted(failed.items()):
    print("%-*s  %-10s  %s" % (width, name, build, "  ".join(" X" if r in which else " ." for r in range(1, rounds + 1))))
sys.exit(1)
TABLE
