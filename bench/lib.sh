# shellcheck shell=bash
# The set-up the web benchmarks share: a temporary folder removed on exit with the
# server still running in it, a free loopback port, a generated workspace, the
# configuration file, the scan, and a background `orvane serve` that is waited for
# until it answers. Sourced by bench/web_*.sh after they have changed to the
# repository's top folder; uses bash.
#
#   bench_require ORVANE [TOOL...] stops the script unless ORVANE is built and each TOOL is
#                                  there: a program on PATH, or "browser" (e2e's playwright)
#   bench_workspace NAME           makes $work (/tmp/orvane-NAME-XXXXXX) and the exit trap
#   bench_free_port                prints a free loopback port
#   bench_generate DIR COUNT       COUNT generated projects under DIR (bench/workspace_gen)
#   bench_config FILE PORT DB ROOT [SCANNER LINE...]
#                                  writes a configuration: listen on 127.0.0.1:PORT, database
#                                  DB, one root "bench" at ROOT, and a scanner section of the
#                                  given lines ("max_depth: 3") when there are any
#   bench_scan ORVANE CONFIG       `orvane scan`, its errors in CONFIG's folder/scan.err
#   bench_serve ORVANE CONFIG [PATH]
#                                  starts `orvane serve` in the background (server_pid) with
#                                  its output in CONFIG's folder/serve.out and serve.err,
#                                  waits for its listening line and then for any HTTP answer
#                                  on PATH (default "/"); stops the script when it ends first
#   bench_stop                     interrupts the server and waits for it to end

work=
server_pid=
bench_kill_signal=INT  # how the exit trap ends a server still running

bench_require() {
  [ -x "$1" ] || { echo "$1 is missing: build it first" >&2; exit 1; }
  shift
  local tool
  for tool in "$@"; do
    if [ "$tool" = browser ]; then
      [ -d e2e/node_modules/playwright-core ] || { echo "e2e/node_modules is missing: run npm ci in e2e/" >&2; exit 1; }
    else
      command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/bootstrap" >&2; exit 1; }
    fi
  done
}

bench_cleanup() {
  if [ -n "$server_pid" ]; then
    kill "-$bench_kill_signal" "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  if [ -n "$work" ]; then rm -rf "$work"; fi
}

bench_workspace() {
  work=$(mktemp -d "/tmp/orvane-$1-XXXXXX")
  trap bench_cleanup EXIT
}

bench_free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

bench_generate() {
  bench/workspace_gen "$1" "$2" >/dev/null
}

bench_config() {
  local file=$1 port=$2 db=$3 root=$4
  shift 4
  {
    printf 'server:\n  listen: "127.0.0.1:%s"\ndatabase:\n  path: "%s"\nroots:\n  - name: bench\n    path: "%s"\n' \
      "$port" "$db" "$root"
    if [ "$#" -gt 0 ]; then
      printf 'scanner:\n'
      printf '  %s\n' "$@"
    fi
  } >"$file"
}

bench_scan() {
  "$1" scan -config "$2" >/dev/null 2>"$(dirname "$2")/scan.err"
}

bench_serve() {
  local orvane=$1 config=$2 path=${3:-/}
  local dir port
  dir=$(dirname "$config")
  port=$(awk -F'[:"]' '/listen:/ { print $(NF - 1) }' "$config")
  "$orvane" serve -config "$config" >"$dir/serve.out" 2>"$dir/serve.err" &
  server_pid=$!
  # The line comes just before the socket is bound: then the first answer is awaited.
  for _ in $(seq 1 400); do
    grep -q '^Orvane listening on ' "$dir/serve.out" 2>/dev/null && break
    if ! kill -0 "$server_pid" 2>/dev/null; then
      echo "orvane serve ended before it listened:" >&2
      cat "$dir/serve.err" >&2
      server_pid=
      exit 1
    fi
    sleep 0.05
  done
  for _ in $(seq 1 400); do
    [ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port$path" 2>/dev/null)" != 000 ] && return 0
    sleep 0.05
  done
  echo "orvane serve does not answer on port $port" >&2
  exit 1
}

bench_stop() {
  kill -INT "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=
}
