#!/usr/bin/env bash
# Benchmark of the dashboard against the floor of its work and a static asset.
#
# For 1,000 and 5,000 generated projects: generates a workspace, scans it with
# `orvane scan`, times the floor of the dashboard's work on the same database
# (build/bench/orvane_dashboard_floor_bench: the store's listing of all projects plus
# one file-status query per project path, in one process), starts `orvane serve` on a
# free loopback port, and measures with wrk the embedded htmx library and "/" (all
# projects, first page): p50 with one connection (one request's time), then p50, p99
# and requests per second with CONNECTIONS connections, kept alive and then a new
# connection for every request (each new connection costs the server the lookup of
# the account at its other end), and the server's peak resident memory. With a second binary, both are measured on the same workspace in turn (a
# build from before a change, for example), and the ratio of their requests per second
# is printed. Prints the ratios the dashboard is held to:
#   "/" p50 (one connection) at 1,000 projects over the floor's median  (target: at most 1.5)
#   "/" p50 at 5,000 projects over "/" p50 at 1,000                     (target: at most 5)
#   "/" requests per second (CONNECTIONS) at 1,000 over those at 5,000    (target: at most 2)
#
# Usage: bench/web_dashboard.sh [orvane [reference orvane]]   (default build/orvane)
# Environment: DURATION (seconds per measurement, default 8), CONNECTIONS (default 16),
# FLOOR (default build/bench/orvane_dashboard_floor_bench).
set -euo pipefail
cd "$(dirname "$0")/.."

orvane=${1:-build/orvane}
reference=${2:-}
duration=${DURATION:-8}
connections=${CONNECTIONS:-16}
floor_bench=${FLOOR:-build/bench/orvane_dashboard_floor_bench}
. bench/lib.sh
bench_require "$orvane" wrk

bench_workspace web-bench

# Latency in milliseconds from wrk's text ("812.00us", "1.20ms", "2.01s").
to_ms() {
  awk -v v="$1" 'BEGIN {
    if (v ~ /us$/) { sub(/us$/, "", v); printf "%.3f", v / 1000 }
    else if (v ~ /ms$/) { sub(/ms$/, "", v); printf "%.3f", v }
    else if (v ~ /s$/) { sub(/s$/, "", v); printf "%.3f", v * 1000 }
    else printf "%s", v }'
}

# The server's processor time (user and system) in clock ticks.
server_ticks() { awk '{ print $14 + $15 }' "/proc/$server_pid/stat"; }

# measure <url> [connections [wrk options...]]: prints "p50_ms p99_ms requests_per_second
# server_cpu_ms_per_request". The processor time per request is far steadier than the
# rate on a machine that others share.
measure() {
  local out
  local conns=${2:-$connections}
  local threads=$((conns < 2 ? conns : 2))
  local ticks_before ticks_after
  ticks_before=$(server_ticks)
  out=$(wrk -t "$threads" -c "$conns" -d "${duration}s" --latency "${@:3}" "$1")
  ticks_after=$(server_ticks)
  local p50 p99 rps
  p50=$(awk '$1 == "50%" { print $2 }' <<<"$out")
  p99=$(awk '$1 == "99%" { print $2 }' <<<"$out")
  rps=$(awk '$1 == "Requests/sec:" { print $2 }' <<<"$out")
  if grep -q "Non-2xx" <<<"$out"; then echo "non-2xx answers from $1" >&2; exit 1; fi
  local cpu
  cpu=$(awk -v n="$(awk '/requests in/ { print $1 }' <<<"$out")" -v t=$((ticks_after - ticks_before)) \
    -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.3f", (n > 0 ? t * 1000 / hz / n : 0) }')
  echo "$(to_ms "$p50") $(to_ms "$p99") $rps $cpu"
}

declare -A dash_p50 asset_p50 rps_kept rps_new cpu_kept cpu_new

run_size() {
  local count=$1
  local dir="$work/$count"
  mkdir -p "$dir/workspace"
  # Projects of several kinds; every third one has README and TODO.
  for ((i = 0; i < count; i++)); do
    local p="$dir/workspace/group-$((i / 100))/project-$i"
    mkdir -p "$p"
    case $((i % 3)) in
      0) echo "module example.com/p$i" >"$p/go.mod"; echo "# p$i" >"$p/README.md"; echo "- [ ] x" >"$p/TODO.md" ;;
      1) echo "{\"name\": \"p$i\"}" >"$p/package.json" ;;
      2) echo "[project]" >"$p/pyproject.toml" ;;
    esac
  done
  local port
  port=$(bench_free_port)
  bench_config "$dir/config.yaml" "$port" "$dir/orvane.db" "$dir/workspace" "max_depth: 3"
  bench_scan "$orvane" "$dir/config.yaml"
  local floor_line
  floor_line=$("$floor_bench" --db "$dir/orvane.db" --rounds 30)
  floor_ms[$count]=$(awk '{ for (i = 1; i <= NF; i++) if ($i == "median") print $(i + 1) }' <<<"$floor_line")
  echo "$count projects  $floor_line"
  for binary in "$orvane" $reference; do
    serve_once "$count" "$dir" "$port" "$binary"
  done
  if [ -n "$reference" ]; then
    awk -v a="${rps_kept["$count $orvane"]}" -v b="${rps_kept["$count $reference"]}" \
        -v c="${rps_new["$count $orvane"]}" -v d="${rps_new["$count $reference"]}" -v n="$count" \
        -v e="${cpu_kept["$count $orvane"]}" -v f="${cpu_kept["$count $reference"]}" \
        -v g="${cpu_new["$count $orvane"]}" -v h="${cpu_new["$count $reference"]}" 'BEGIN {
      printf "%5d projects  req/s %s / reference: %.3f kept-alive connections, %.3f a new connection per request\n",
             n, "'"$orvane"'", a / b, c / d
      printf "%5d projects  CPU/req %s / reference: %.3f kept-alive connections, %.3f a new connection per request\n",
             n, "'"$orvane"'", e / f, g / h }'
  fi
}

# serve_once <count> <dir> <port> <binary>: one server, its figures.
serve_once() {
  local count=$1 dir=$2 port=$3 binary=$4
  bench_serve "$binary" "$dir/config.yaml"
  local asset="http://127.0.0.1:$port/assets/htmx.org@1.9.12/htmx.min.js"
  local page="http://127.0.0.1:$port/"
  local page_bytes
  page_bytes=$(curl -fs "$page" | wc -c)
  read -r a50 a99 arps _ < <(measure "$asset")
  read -r s50 s99 srps _ < <(measure "$page" 1)
  read -r d50 d99 drps dcpu < <(measure "$page")
  read -r n50 n99 nrps ncpu < <(measure "$page" "$connections" -H "Connection: close")
  local hwm
  hwm=$(awk '/VmHWM/ { printf "%.1f MiB", $2 / 1024 }' "/proc/$server_pid/status")
  bench_stop
  local label
  label=$(basename "$(dirname "$binary")")/$(basename "$binary")
  printf '%5d projects  %-22s asset (htmx)         p50 %8.3f ms  p99 %8.3f ms  %10s req/s\n' "$count" "$label" "$a50" "$a99" "$arps"
  printf '%5d projects  %-22s "/" 1 connection     p50 %8.3f ms  p99 %8.3f ms  %10s req/s\n' "$count" "$label" "$s50" "$s99" "$srps"
  printf '%5d projects  %-22s "/" %2d connections   p50 %8.3f ms  p99 %8.3f ms  %10s req/s  %7.3f ms CPU/req  (%d KiB page)\n' "$count" "$label" "$connections" "$d50" "$d99" "$drps" "$dcpu" $((page_bytes / 1024))
  printf '%5d projects  %-22s "/" %2d new conns.    p50 %8.3f ms  p99 %8.3f ms  %10s req/s  %7.3f ms CPU/req\n' "$count" "$label" "$connections" "$n50" "$n99" "$nrps" "$ncpu"
  printf '%5d projects  %-22s server peak resident memory %s\n' "$count" "$label" "$hwm"
  rps_kept["$count $binary"]=$drps
  rps_new["$count $binary"]=$nrps
  cpu_kept["$count $binary"]=$dcpu
  cpu_new["$count $binary"]=$ncpu
  if [ "$binary" = "$orvane" ]; then
    dash_p50[$count]=$s50
    asset_p50[$count]=$a50
  fi
}

declare -A floor_ms

echo "wrk: up to 2 threads, $connections connections, ${duration} s per measurement"
run_size 1000
run_size 5000
awk -v d1="${dash_p50[1000]}" -v f1="${floor_ms[1000]}" -v d5="${dash_p50[5000]}" -v f5="${floor_ms[5000]}" \
    -v a1="${asset_p50[1000]}" -v r1="${rps_kept["1000 $orvane"]}" -v r5="${rps_kept["5000 $orvane"]}" \
    -v c="$connections" 'BEGIN {
  printf "ratio \"/\" p50 (1 connection) / floor median at 1,000 projects: %.2f (target <= 1.5)\n", d1 / f1
  printf "ratio \"/\" p50 (1 connection) / floor median at 5,000 projects: %.2f\n", d5 / f5
  printf "ratio \"/\" p50 at 5,000 / at 1,000 projects:                     %.2f (target <= 5)\n", d5 / d1
  printf "ratio \"/\" p50 / asset p50 at 1,000 projects:                     %.2f\n", d1 / a1
  printf "ratio \"/\" cost at 5,000 / at 1,000 projects (req/s, %d conns.): %.2f (target <= 2)\n", c, r1 / r5 }'
