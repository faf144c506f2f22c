#!/usr/bin/env bash
# Benchmark of open pages following the live catalogue, in headless Chromium, on 1,000
# generated projects (bench/workspace_gen: 600 repositories), scanned with `orvane scan`
# and served with the live catalogue on (the default).
#
# Prints, for each binary:
#   the version check: "/live/version" with wrk (CONNECTIONS kept-alive connections),
#     its size, p50 and the server's processor time per answer, against the page's
#     static script from the same server (the cheapest answer it has)
#   latency: from the end of a git command (commit, checkout of a new branch, edit of a
#     tracked file, in turn, in CHANGES repositories spread over the workspace) to the
#     catalogue storing it and to the open dashboard showing it: p50, p95, max
#     (target: the dashboard within 2 s at p95)
#   idle: the server's processor time over IDLE seconds with no page open, then with
#     TABS dashboards open and following, and what one check costs
# With a second binary (a build from before a change, say), both are measured on the
# same workspace in turn, each on repositories of its own.
#
# Usage: bench/web_live_follow.sh [orvane [reference orvane]]   (default build/orvane)
# Environment: COUNT (projects, default 1000), CHANGES (default 50), TABS (default 50),
# IDLE (seconds, default 60), DURATION (seconds of wrk, default 5), CONNECTIONS
# (default 16), ORVANE_CHROMIUM (default /usr/bin/chromium). Needs e2e/node_modules.
set -euo pipefail
cd "$(dirname "$0")/.."

orvane=${1:-build/orvane}
reference=${2:-}
count=${COUNT:-1000}
changes=${CHANGES:-50}
tabs=${TABS:-50}
idle=${IDLE:-60}
duration=${DURATION:-5}
connections=${CONNECTIONS:-16}
. bench/lib.sh
bench_require "$orvane" wrk browser

bench_workspace live-follow
port=$(bench_free_port)
bench_generate "$work/workspace" "$count"
bench_config "$work/config.yaml" "$port" "$work/orvane.db" "$work/workspace" "max_depth: 3"
bench_scan "$orvane" "$work/config.yaml"
echo "$count projects, $(find "$work/workspace" -name .git -maxdepth 4 | wc -l) repositories"

server_ticks() { awk '{ print $14 + $15 }' "/proc/$server_pid/stat"; }

# check_cost <url>: "p50_ms server_cpu_ms_per_request bytes" under wrk.
check_cost() {
  local out before after
  before=$(server_ticks)
  out=$(wrk -t 2 -c "$connections" -d "${duration}s" --latency "$1")
  after=$(server_ticks)
  awk -v t=$((after - before)) -v n="$(awk '/requests in/ { print $1 }' <<<"$out")" \
      -v p="$(awk '$1 == "50%" { print $2 }' <<<"$out")" -v b="$(curl -fs "$1" | wc -c)" 'BEGIN {
    if (p ~ /us$/) { sub(/us$/, "", p); p /= 1000 } else if (p ~ /ms$/) sub(/ms$/, "", p)
    printf "%.3f %.4f %d\n", p, t * 10 / n, b }'
}

run=0
for binary in "$orvane" $reference; do
  label=$(basename "$(dirname "$binary")")/$(basename "$binary")
  bench_serve "$binary" "$work/config.yaml"
  script=$(curl -fs "http://127.0.0.1:$port/" | grep -o '/assets/orvane@[^"]*/live\.js' | head -1)
  read -r v50 vcpu vbytes < <(check_cost "http://127.0.0.1:$port/live/version")
  read -r s50 scpu sbytes < <(check_cost "http://127.0.0.1:$port$script")
  echo "== $label"
  printf 'version check "/live/version"  %4d bytes  p50 %7.3f ms  %7.4f ms CPU per answer\n' "$vbytes" "$v50" "$vcpu"
  printf 'reference: live.js (static)   %4d bytes  p50 %7.3f ms  %7.4f ms CPU per answer  (ratio %.2f)\n' \
    "$sbytes" "$s50" "$scpu" "$(awk -v a="$vcpu" -v b="$scpu" 'BEGIN { print a / b }')"
  node bench/web_live_follow.mjs "http://127.0.0.1:$port" "$server_pid" "$work/workspace" "$count" "$run" \
    "$changes" "$tabs" "$idle"
  bench_stop
  run=$((run + 1))
done
