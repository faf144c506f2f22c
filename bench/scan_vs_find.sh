#!/usr/bin/env bash
# Times orvane's directory scan against `find ROOT -maxdepth D -type d` over the same
# generated workspace (about 20,000 directories within depth 3, see bench/gen_tree.h)
# and prints both times and their ratio. The scanner's goal is at most 1.5x find.
#
# usage: bench/scan_vs_find.sh [BUILD_DIR] [DEPTH] [RUNS]
#   BUILD_DIR  build directory holding bench/orvane_scan_bench (default: build)
#   DEPTH      scanner max depth and find -maxdepth (default: 3)
#   RUNS       timed runs of each command, interleaved (default: 15)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
depth=${2:-3}
runs=${3:-15}
bin="$build/bench/orvane_scan_bench"
if [ ! -x "$bin" ]; then
  echo "missing $bin: build it with cmake --build $build --target orvane_scan_bench" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-scan-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
root="$work/root"
"$bin" --generate "$root"
within=$(find "$root" -maxdepth "$depth" -type d | wc -l)
echo "directories within depth $depth: $within"

now_ns() { date +%s%N; }

# Warm the caches once for both, then alternate the two commands so that load from
# other processes falls on both alike. Each run is a whole process for both.
find "$root" -maxdepth "$depth" -type d >/dev/null
"$bin" --scan "$root" "$depth" 1 >/dev/null
find_ns=()
scan_ns=()
for ((i = 0; i < runs; i++)); do
  t0=$(now_ns)
  find "$root" -maxdepth "$depth" -type d >/dev/null
  t1=$(now_ns)
  "$bin" --scan "$root" "$depth" 1 >/dev/null
  t2=$(now_ns)
  find_ns+=($((t1 - t0)))
  scan_ns+=($((t2 - t1)))
done

# "min median" in milliseconds of a list of nanosecond figures.
stats() {
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END {
    printf "%.1f %.1f", v[1] / 1e6, v[int((NR + 1) / 2)] / 1e6 }'
}
read -r find_min find_med <<<"$(stats "${find_ns[@]}")"
read -r scan_min scan_med <<<"$(stats "${scan_ns[@]}")"
inproc=$("$bin" --scan "$root" "$depth" "$runs")

printf 'find -maxdepth %s -type d   min %8.1f ms   median %8.1f ms\n' "$depth" "$find_min" "$find_med"
printf 'orvane scan, max depth %s   min %8.1f ms   median %8.1f ms   (whole process)\n' \
  "$depth" "$scan_min" "$scan_med"
echo "orvane scan in process:     $inproc"
awk -v s="$scan_med" -v f="$find_med" -v sm="$scan_min" -v fm="$find_min" 'BEGIN {
  printf "ratio scan/find: %.2f (medians), %.2f (minimums); goal <= 1.50\n", s / f, sm / fm }'
