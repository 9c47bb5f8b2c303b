# Sourced by the bench scripts that compare region-demo's start-up with a bare baseline:
# a probe's figures read by name, and the table of start-up time and peak memory.
value() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }
startup_header() { printf '%-32s %10s %12s\n' "" "start-up ms" "peak RSS KiB"; }
# startup_row LABEL FILE: the medians that FILE, the probe's output, holds.
startup_row() { printf '%-32s %10s %12s\n' "$1" "$(value startup_ms_median "$2")" "$(value peak_rss_kib_median "$2")"; }
# startup_ratio FILE BASE [NOTE]: FILE's medians over BASE's.
startup_ratio() {
    awk -v a="$(value startup_ms_median "$1")" -v b="$(value startup_ms_median "$2")" \
        -v c="$(value peak_rss_kib_median "$1")" -v d="$(value peak_rss_kib_median "$2")" -v note="${3:-}" \
        'BEGIN { printf "%-32s %10.2fx %11.2fx%s\n", "ratio", a / b, c / d, note }'
}
