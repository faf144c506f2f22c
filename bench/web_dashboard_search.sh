#!/usr/bin/env bash
# Benchmark of the dashboard's search as the user types, in headless Chromium, on
# 1,000 generated projects (bench/workspace_gen, scanned with `orvane scan`).
#
# Each keystroke in the search field is timed from the key press to the new list
# drawn in the page (the dashboard fetches the filtered view and swaps its list in);
# the reference, measured in the same run and browser, is a plain reload of the same
# filtered address (navigation start to the load event). Prints both medians and
# their ratio. Target: a keystroke shows the new list in at most 150 ms.
#
# Usage: bench/web_dashboard_search.sh [orvane]   (default build/orvane)
# Environment: COUNT (projects, default 1000), ROUNDS (typed words, default 5),
# ORVANE_CHROMIUM (default /usr/bin/chromium). Needs e2e/node_modules (npm ci in e2e/).
set -euo pipefail
cd "$(dirname "$0")/.."

orvane=${1:-build/orvane}
count=${COUNT:-1000}
rounds=${ROUNDS:-5}
. bench/lib.sh
bench_require "$orvane" browser

bench_workspace search-bench
port=$(bench_free_port)
bench_generate "$work/workspace" "$count"
bench_config "$work/config.yaml" "$port" "$work/orvane.db" "$work/workspace" "max_depth: 3"
bench_scan "$orvane" "$work/config.yaml"
bench_serve "$orvane" "$work/config.yaml"
node bench/web_dashboard_search.mjs "http://127.0.0.1:$port" "$rounds"
