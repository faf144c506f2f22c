#!/usr/bin/env bash
# The operations page at 1,000 projects against the dashboard on the same workspace.
#
# Generates COUNT projects (bench/workspace_gen), gives every tenth one a TODO file
# with five checkboxes and every fortieth one a manifest with a test action, a
# service action and a declared service, scans them with `orvane scan`, serves them,
# and loads "/" and "/operations" in turns in headless Chromium (bench/page_load.mjs):
# the HTML's size, its number of elements, its height at 1440x900 and the median time
# to the load event. With a second binary (a build from before a change, for example),
# both are measured on the same workspace in turn. Prints per binary:
#   "/operations" HTML size                                (target: at most 150 KB)
#   "/operations" load / "/" load in the same run          (target: at most 1.5)
# and the server's time for each page alone (curl, after the browser's loads).
#
# Usage: bench/web_operations.sh [orvane [reference orvane]]   (default build/orvane)
# Environment: COUNT (default 1000), ROUNDS (loads per page, default 7).
set -euo pipefail
cd "$(dirname "$0")/.."

orvane=${1:-build/orvane}
reference=${2:-}
count=${COUNT:-1000}
. bench/lib.sh
bench_require "$orvane" browser

bench_workspace ops-bench
bench_generate "$work/workspace" "$count"
i=0
while IFS= read -r project; do
  if ((i % 10 == 0)); then
    printf '# Plan\n- [ ] Schritt eins von %s\n- [x] Schritt zwei\n- [ ] Schritt drei\n- [ ] Schritt vier\n- [x] Schritt fünf\n' \
      "$(basename "$project")" >"$project/TODO.md"
  fi
  if ((i % 40 == 0)); then
    mkdir -p "$project/.orvane"
    printf 'provider: go\nactions:\n  - name: Tests\n    kind: go-test\n  - name: Server\n    kind: go-run\nservices:\n  - name: api\n    port: %d\n    url: http://127.0.0.1:%d\n' \
      $((20000 + i)) $((20000 + i)) >"$project/.orvane/project.yaml"
  fi
  i=$((i + 1))
done < <(find "$work/workspace" -mindepth 3 -maxdepth 3 -type d -name 'project-*' | sort)

port=$(bench_free_port)
bench_config "$work/config.yaml" "$port" "$work/orvane.db" "$work/workspace" "max_depth: 3"
bench_scan "$orvane" "$work/config.yaml"

# server_ms <path>: the median over 15 requests of the whole answer's time with curl
# (the server's share of a load, without the browser).
server_ms() {
  for _ in $(seq 1 15); do curl -fs -o /dev/null -w '%{time_total}\n' "http://127.0.0.1:$port$1"; done |
    sort -n | awk '{ t[NR] = $1 } END { printf "%.1f", t[int((NR + 1) / 2)] * 1000 }'
}

declare -A results
for binary in "$orvane" $reference; do
  bench_serve "$binary" "$work/config.yaml"
  label=$(basename "$(dirname "$binary")")/$(basename "$binary")
  out=$(node bench/page_load.mjs "http://127.0.0.1:$port" "$label" / /operations)
  echo "$out"
  echo "$label server: \"/operations\" $(server_ms /operations) ms, \"/\" $(server_ms /) ms (median of 15 requests with curl)"
  results[$binary]=$out
  bench_stop
done

for binary in "$orvane" $reference; do
  awk -v label="$(basename "$(dirname "$binary")")/$(basename "$binary")" -v n="$count" '
    { for (i = 3; i <= NF; i++) { split($i, kv, "="); v[$2, kv[1]] = kv[2] } }
    END {
      printf "%s, %d projects: \"/operations\" %.1f KB HTML (target <= 150), %d elements, %d px tall; load %.1f ms vs \"/\" %.1f ms (%.1f KB): ratio %.2f (target <= 1.5)\n",
        label, n, v["/operations", "bytes"] / 1024, v["/operations", "elements"], v["/operations", "height"],
        v["/operations", "load_ms"], v["/", "load_ms"], v["/", "bytes"] / 1024, v["/operations", "load_ms"] / v["/", "load_ms"]
    }' <<<"${results[$binary]}"
done
