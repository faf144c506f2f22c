#!/usr/bin/env bash
# Benchmark of the project page's heavy parts against what they stand for, in one run:
#
# 1. Download: a generated project of about SIZE_MB MB in FILES files (half of them
#    random bytes, half text) is fetched as tar.gz and as zip from `orvane serve`, while
#    the server's resident memory is sampled every 50 ms, beside `tar czf -` and
#    `zip -qr -` of the same tree with the same exclusions (.git, node_modules).
#    Targets: each download at most 1.1x its reference's time; resident memory growing
#    by at most 16 MB during the download.
# 2. The project page (without its panels, with a 20 KB README) against the dashboard's
#    p50 for the same 1,000-project workspace (wrk, one connection).
#    Target: the project page no slower than the dashboard.
# 3. The git panel of a repository with COMMITS commits against the same four git
#    commands (branch list, log -20, status, diff --stat) run from a shell.
#    Target: at most 1.2x.
#
# Usage: bench/web_project.sh [orvane]   (default build/orvane)
# Environment: SIZE_MB (default 300), FILES (default 3000), COMMITS (default 50000),
# DURATION (seconds per wrk measurement, default 5).
set -euo pipefail
cd "$(dirname "$0")/.."

orvane=${1:-build/orvane}
size_mb=${SIZE_MB:-300}
files=${FILES:-3000}
commits=${COMMITS:-50000}
duration=${DURATION:-5}
. bench/lib.sh
bench_require "$orvane" curl wrk tar zip git python3

bench_workspace project-bench

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
sha1() { printf '%s' "$1" | sha1sum | cut -d' ' -f1; }
to_ms() {
  awk -v v="$1" 'BEGIN {
    if (v ~ /us$/) { sub(/us$/, "", v); printf "%.3f", v / 1000 }
    else if (v ~ /ms$/) { sub(/ms$/, "", v); printf "%.3f", v }
    else if (v ~ /s$/) { sub(/s$/, "", v); printf "%.3f", v * 1000 }
    else printf "%s", v }'
}
p50() {
  local out
  out=$(wrk -t 1 -c 1 -d "${duration}s" --latency "$1")
  if grep -q "Non-2xx" <<<"$out"; then echo "non-2xx answers from $1" >&2; exit 1; fi
  to_ms "$(awk '$1 == "50%" { print $2 }' <<<"$out")"
}

# ---- the workspace: one big project, one git repository, 1,000 small projects ----
ws="$work/workspace"
big="$ws/big"
mkdir -p "$big/.git" "$big/node_modules/pkg"
echo "module example.com/big" >"$big/go.mod"
python3 - "$big" "$size_mb" "$files" <<'PY'
import os, random, sys
root, size_mb, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
each = size_mb * 1024 * 1024 // files
rng = random.Random(7)
words = [b"alpha", b"beta", b"gamma", b"delta", b"orvane", b"project", b"file", b"\n"]
for i in range(files):
    d = os.path.join(root, "src", f"d{i // 100:03d}")
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, f"f{i:05d}.dat"), "wb") as f:
        if i % 2 == 0:
            f.write(os.urandom(each))
        else:
            out = bytearray()
            while len(out) < each:
                out += rng.choice(words) + b" "
            f.write(bytes(out[:each]))
PY
head -c 1048576 /dev/urandom >"$big/node_modules/pkg/skip.bin"
head -c 1048576 /dev/urandom >"$big/.git/skip.bin"
python3 -c 'import sys; sys.stdout.write(("# Readme\n\n" + "- item with some words in it\n" * 700)[:20480])' >"$big/README.md"

repo="$ws/repo"
mkdir -p "$repo"
git -C "$repo" init -q -b main
# COMMITS commits through fast-import: a real history without COMMITS processes.
python3 - "$commits" <<'PY' | git -C "$repo" fast-import --quiet
import sys
n = int(sys.argv[1])
out = sys.stdout
for i in range(n):
    msg = f"commit {i}\n"
    data = f"line {i}\n"
    out.write(f"commit refs/heads/main\ncommitter Bench <b@example.com> {1700000000 + i} +0000\n")
    out.write(f"data {len(msg)}\n{msg}")
    if i > 0:
        pass
    out.write(f"M 644 inline file.txt\ndata {len(data)}\n{data}\n")
PY
git -C "$repo" checkout -q main
git -C "$repo" branch -q feature
echo "changed" >>"$repo/file.txt"
echo "new" >"$repo/untracked.txt"

for ((i = 0; i < 998; i++)); do
  p="$ws/group-$((i / 100))/project-$i"
  mkdir -p "$p"
  echo "module example.com/p$i" >"$p/go.mod"
  echo "# p$i" >"$p/README.md"
done

port=$(bench_free_port)
bench_config "$work/config.yaml" "$port" "$work/orvane.db" "$ws" "max_depth: 3" "ignore_dirs: [node_modules]"
bench_scan "$orvane" "$work/config.yaml"
bench_serve "$orvane" "$work/config.yaml"
base="http://127.0.0.1:$port"
big_id=$(sha1 "$big")
repo_id=$(sha1 "$repo")
echo "project: $(du -sm "$big/src" | cut -f1) MB in $(find "$big/src" -type f | wc -l) files; repository: $(git -C "$repo" rev-list --count HEAD) commits"

rss_kb() { awk '/VmRSS/ { print $2 }' "/proc/$server_pid/status"; }

# download <format>: prints "seconds rss_growth_kb bytes".
download() {
  local format=$1 samples="$work/rss.$1" before
  before=$(rss_kb)
  : >"$samples"
  ( while kill -0 "$server_pid" 2>/dev/null; do rss_kb >>"$samples"; sleep 0.05; done ) &
  local sampler=$!
  local start end bytes
  start=$(now)
  bytes=$(curl -fs "$base/projects/$big_id/download?format=$format" | wc -c)
  end=$(now)
  kill "$sampler" 2>/dev/null || true
  wait "$sampler" 2>/dev/null || true
  local peak
  peak=$(sort -n "$samples" | tail -1)
  echo "$(elapsed "$start" "$end") $((peak - before)) $bytes"
}
reference() {
  local start end bytes
  start=$(now)
  case $1 in
    tar.gz) bytes=$(tar -C "$ws" --exclude=.git --exclude=node_modules --exclude='.cache*' -czf - big | wc -c) ;;
    zip) bytes=$(cd "$ws" && zip -qr - big -x 'big/.git/*' 'big/node_modules/*' | wc -c) ;;
  esac
  end=$(now)
  echo "$(elapsed "$start" "$end") $bytes"
}

for format in tar.gz zip; do
  # A warm-up of each, so that both read the tree from the page cache.
  download "$format" >/dev/null
  read -r d_s d_kb d_bytes < <(download "$format")
  read -r r_s r_bytes < <(reference "$format")
  printf 'download %-6s  %8.3f s  %6d MB   reference %8.3f s  %6d MB   ratio %s (target <= 1.10)   server RSS growth %d KiB (target <= 16384)\n' \
    "$format" "$d_s" $((d_bytes / 1048576)) "$r_s" $((r_bytes / 1048576)) "$(ratio "$d_s" "$r_s")" "$d_kb"
done

page_p50=$(p50 "$base/projects/$big_id")
dash_p50=$(p50 "$base/")
printf 'project page p50 %8.3f ms   dashboard p50 %8.3f ms   ratio %s (target <= 1.00)\n' "$page_p50" "$dash_p50" \
  "$(ratio "$page_p50" "$dash_p50")"

git_panel_p50=$(p50 "$base/projects/$repo_id/git")
rounds=20
start=$(now)
for ((i = 0; i < rounds; i++)); do
  git -C "$repo" -c core.fsmonitor=false --no-optional-locks branch --format='%(refname:short)' >/dev/null
  git -C "$repo" -c core.fsmonitor=false --no-optional-locks log -n 20 --format='%H%x1f%s%x1f%cI' >/dev/null
  git -C "$repo" -c core.fsmonitor=false --no-optional-locks status --short >/dev/null
  git -C "$repo" -c core.fsmonitor=false --no-optional-locks diff --no-ext-diff --no-textconv --stat -- . >/dev/null
done
end=$(now)
shell_ms=$(awk -v a="$start" -v b="$end" -v n="$rounds" 'BEGIN { printf "%.3f", (b - a) * 1000 / n }')
printf 'git panel p50 %8.3f ms   four git commands from a shell %8.3f ms   ratio %s (target <= 1.20)\n' \
  "$git_panel_p50" "$shell_ms" "$(ratio "$git_panel_p50" "$shell_ms")"
