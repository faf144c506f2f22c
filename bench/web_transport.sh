#!/usr/bin/env bash
# Benchmark of the transport's limits under many clients and at shutdown.
#
#   1. resident memory of `orvane serve` holding 1,000 idle connections (target: at
#      most 64 MB);
#   2. the time a normal request takes while 1,000 slow clients each hold half a
#      request head open (target: within 1 s);
#   3. the time from SIGTERM, and from SIGINT, during a rescan to the server's exit,
#      median of RUNS runs each (target: within 1 s). The rescan waits on a git that
#      never answers (a fake on PATH), so only cancelling it ends it early.
#
# The dashboard and asset speed before and after a change: bench/web_dashboard.sh
# with two binaries.
#
# Usage: bench/web_transport.sh [path to orvane]   (default build/orvane)
# Environment: RUNS (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."

orvane=$(realpath "${1:-build/orvane}")
runs=${RUNS:-5}
. bench/lib.sh
bench_require "$orvane"

bench_workspace transport-bench
# A server still running at the end may be stuck in a cancelled rescan: killed outright.
bench_kill_signal=KILL
ulimit -n "$(ulimit -Hn)"

# A folder that looks like a repository, so that a rescan asks git about it.
mkdir -p "$work/workspace/api/.git" "$work/fakebin"
echo "module api" >"$work/workspace/api/go.mod"
port=$(bench_free_port)
bench_config "$work/config.yaml" "$port" "$work/orvane.db" "$work/workspace"

# Waits for an answer on a path that is not "/": with no project stored yet, "/"
# would start a rescan, which the fake git below would hold up.
start_server() {
  bench_serve "$1" "$work/config.yaml" /x
}
stop_server() {
  bench_stop
}

# Holds N connections (half heads when SLOW=1), then runs a command, then lets go.
hold_connections() {
  python3 - "$port" "$1" "$2" "$3" <<'PY'
import socket, subprocess, sys, time
port, count, slow, pid = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3] == "1", sys.argv[4]
socks = []
for _ in range(count):
    s = socket.create_connection(("127.0.0.1", port))
    if slow:
        s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")
    socks.append(s)
time.sleep(0.5)
rss = 0
for line in open(f"/proc/{pid}/status"):
    if line.startswith("VmRSS:"):
        rss = int(line.split()[1])
start = time.monotonic()
out = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", f"http://127.0.0.1:{port}/nowhere"],
                     capture_output=True, text=True).stdout
took = (time.monotonic() - start) * 1000
alive = 0
for s in socks:
    s.setblocking(False)
    try:
        s.recv(1)  # an answer or the end: the server let go of it
    except BlockingIOError:
        alive += 1  # open and quiet: still held
    except OSError:
        pass
print(f"{rss / 1024:.1f} {took:.1f} {out} {alive}")
PY
}

start_server "$orvane"
read -r rss took code alive < <(hold_connections 1000 0 "$server_pid")
printf '1,000 idle connections:  resident memory %s MiB; a normal request meanwhile %s ms (status %s); %s of 1,000 still held\n' \
  "$rss" "$took" "$code" "$alive"
read -r rss took code alive < <(hold_connections 1000 1 "$server_pid")
printf '1,000 slow connections:  resident memory %s MiB; a normal request meanwhile %s ms (status %s); %s of 1,000 still held\n' \
  "$rss" "$took" "$code" "$alive"
stop_server

# A git that never answers: the rescan hangs on it until it is cancelled.
cat >"$work/fakebin/git" <<SH
#!/bin/sh
echo \$\$ >> "$work/git.pids"
exec sleep 60
SH
chmod +x "$work/fakebin/git"

exit_times() {
  local sig=$1
  local times=()
  for ((r = 0; r < runs; r++)); do
    rm -f "$work/git.pids"
    PATH="$work/fakebin:$PATH" start_server "$orvane"
    curl -s -o /dev/null -X POST "http://127.0.0.1:$port/projects/rescan" &
    local curl_pid=$!
    for _ in $(seq 1 400); do [ -s "$work/git.pids" ] && break; sleep 0.01; done
    local start end
    start=$(date +%s%N)
    kill "-$sig" "$server_pid"
    wait "$server_pid" 2>/dev/null || true
    end=$(date +%s%N)
    server_pid=
    wait "$curl_pid" 2>/dev/null || true
    local git_pid left=0
    git_pid=$(head -1 "$work/git.pids" 2>/dev/null || echo 0)
    sleep 0.2
    [ "$git_pid" != 0 ] && kill -0 "$git_pid" 2>/dev/null && left=1
    times+=("$(( (end - start) / 1000000 ))")
    [ "$left" = 1 ] && echo "  git $git_pid outlived the server after $sig" >&2
  done
  printf '%s\n' "${times[@]}" | sort -n | awk -v sig="$sig" -v runs="$runs" '{ t[NR] = $1 }
    END { printf "%s during a rescan: exit after %d ms median (min %d, max %d, %d runs; target <= 1000)\n",
                 sig, t[int((NR + 1) / 2)], t[1], t[NR], runs }'
}
exit_times TERM
exit_times INT
