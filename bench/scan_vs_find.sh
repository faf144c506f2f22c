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

# One timed run of a command: "<wall> <cpu>" in milliseconds, cpu being user + system
# time of the process (steadier than wall time on a busy machine).
timed() {
  local TIMEFORMAT='%3R %3U %3S' out
  out=$({ time "$@" >/dev/null 2>&1; } 2>&1)
  awk '{ printf "%.1f %.1f", $1 * 1000, ($2 + $3) * 1000 }' <<<"$out"
}

# Warm the caches once for both, then alternate the two commands so that load from
# other processes falls on both alike. Each run is a whole process for both.
find "$root" -maxdepth "$depth" -type d >/dev/null
"$bin" --scan "$root" "$depth" 1 >/dev/null
find_wall=() find_cpu=() scan_wall=() scan_cpu=()
for ((i = 0; i < runs; i++)); do
  read -r w c <<<"$(timed find "$root" -maxdepth "$depth" -type d)"
  find_wall+=("$w") find_cpu+=("$c")
  read -r w c <<<"$(timed "$bin" --scan "$root" "$depth" 1)"
  scan_wall+=("$w") scan_cpu+=("$c")
done

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
fw=$(median "${find_wall[@]}") fc=$(median "${find_cpu[@]}")
sw=$(median "${scan_wall[@]}") sc=$(median "${scan_cpu[@]}")
inproc=$("$bin" --scan "$root" "$depth" "$runs")

printf 'medians of %s runs          wall ms    cpu ms\n' "$runs"
printf 'find -maxdepth %s -type d   %8.1f  %8.1f\n' "$depth" "$fw" "$fc"
printf 'orvane scan, max depth %s   %8.1f  %8.1f   (whole process)\n' "$depth" "$sw" "$sc"
echo "orvane scan in process:     $inproc"
awk -v sw="$sw" -v fw="$fw" -v sc="$sc" -v fc="$fc" 'BEGIN {
  printf "ratio scan/find: %.2f wall, %.2f cpu; goal <= 1.50\n", sw / fw, sc / fc }'
