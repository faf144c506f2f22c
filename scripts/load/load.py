#!/usr/bin/env python3
"""Load test: many concurrent clients against a real `orvane serve` for a while, reading
the dashboard, project pages, their panels and the operations page while rescans,
favourite toggles, metadata saves and editor saves run.

Fails (exit 1) on any 5xx answer, any "database is locked" text in an answer, any
write that was refused with an error flash, any acknowledged write that is not what the
store or the file holds afterwards, resident memory that grows after warm-up by more
than --rss-growth, and a server that does not stop cleanly at the end.

Every client owns one project: it is the only writer of that project's favourite,
description and notes.txt, so the last write it saw acknowledged must be what is there
at the end, rescans in between or not.

    scripts/load/load.py                      # 64 clients, 60 s
    scripts/load/load.py --clients 16 --seconds 8
"""

import argparse
import collections
import os
import random
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--clients", type=int, default=64)
    ap.add_argument("--seconds", type=float, default=60)
    ap.add_argument("--warmup", type=float, default=None, help="seconds before the RSS baseline (default: a quarter)")
    ap.add_argument("--rss-growth", type=float, default=0.25,
                    help="largest allowed growth of resident memory after warm-up, as a fraction")
    ap.add_argument("--keep", action="store_true", help="keep the workspace")
    args = ap.parse_args()
    warmup = args.warmup if args.warmup is not None else args.seconds / 4

    t0 = time.time()
    ws = harness.Workspace(projects=args.clients, keep=args.keep)
    print(f"workspace: {args.clients} git projects in {ws.dir} ({time.time() - t0:.1f} s)")
    scan = harness.run_scan(ws.config)
    if scan.returncode != 0:
        sys.exit(f"first scan failed: {scan.stderr}")
    ids = [harness.project_id(p) for p in ws.paths]

    server = harness.Serve(ws.config, ws.port)
    pid = server.proc.pid
    statuses = collections.Counter()
    kinds = collections.Counter()
    problems = []
    problems_lock = threading.Lock()
    last_ack = [dict() for _ in range(args.clients)]
    stop = threading.Event()

    def problem(text):
        with problems_lock:
            if len(problems) < 50:
                problems.append(text)

    def check(name, status, location, body):
        statuses[status] += 1
        kinds[name] += 1
        if status >= 500:
            problem(f"{name}: {status} {body[:200]!r}")
        if b"database is locked" in body or "database%20is%20locked" in location or \
                "database+is+locked" in location:
            problem(f"{name}: database is locked ({status})")

    def client(i):
        rnd = random.Random(i)
        c = harness.Client(ws.port)
        own = ids[i]
        seq = 0
        while not stop.is_set():
            r = rnd.random()
            other = rnd.choice(ids)
            try:
                if r < 0.18:
                    name, (st, loc, body) = "dashboard", c.request("GET", "/")
                elif r < 0.36:
                    name, (st, loc, body) = "project", c.request("GET", f"/projects/{other}")
                elif r < 0.46:
                    name, (st, loc, body) = "git-panel", c.request("GET", f"/projects/{other}/git")
                elif r < 0.54:
                    name, (st, loc, body) = "todo-panel", c.request("GET", f"/projects/{other}/todo")
                elif r < 0.62:
                    name, (st, loc, body) = "files-panel", c.request("GET", f"/projects/{other}/files")
                elif r < 0.68:
                    name, (st, loc, body) = "operations", c.request("GET", "/operations")
                elif r < 0.72:
                    name, (st, loc, body) = "health", c.request("GET", "/operations/health")
                elif r < 0.80:
                    seq += 1
                    fav = "1" if seq % 2 else "0"
                    name, (st, loc, body) = "favorite", c.request(
                        "POST", "/projects/favorite", {"id": own, "favorite": fav, "return_to": "/"})
                    if acked(st, loc, "Favorit aktualisiert", name):
                        last_ack[i]["favorite"] = int(fav)
                elif r < 0.88:
                    seq += 1
                    text = f"client {i} edit {seq}"
                    name, (st, loc, body) = "metadata", c.request(
                        "POST", "/projects/metadata",
                        {"id": own, "description": text, "notes": f"notes {seq}", "labels": f"c{i},load"})
                    if acked(st, loc, "Projektinformationen gespeichert", name):
                        last_ack[i]["description"] = text
                elif r < 0.97:
                    seq += 1
                    content = f"client {i} save {seq}\n" + "x" * rnd.randrange(0, 4096) + "\n"
                    name, (st, loc, body) = "editor-save", c.request(
                        "POST", f"/projects/{own}/editor", {"path": "notes.txt", "content": content})
                    if acked(st, loc, "Datei gespeichert", name):
                        last_ack[i]["notes.txt"] = content
                else:
                    name, (st, loc, body) = "rescan", c.request("POST", "/projects/rescan", {})
                check(name, st, loc, body)
            except Exception as e:  # a transport failure is a finding too
                statuses["transport-error"] += 1
                problem(f"client {i}: {type(e).__name__}: {e}")
                c.close()
                time.sleep(0.1)
        c.close()

    def acked(status, location, success_text, name):
        if status != 303:
            return False
        kind, text = harness.flash_of(location)
        if kind == "success" and text == success_text:
            return True
        problem(f"{name}: refused with {kind} flash {text!r}")
        return False

    rss = []
    threads = [threading.Thread(target=client, args=(i,), daemon=True) for i in range(args.clients)]
    start = time.time()
    for t in threads:
        t.start()
    while time.time() - start < args.seconds:
        time.sleep(1)
        rss.append((time.time() - start, harness.rss_kib(pid)))
    stop.set()
    for t in threads:
        t.join(timeout=120)
    elapsed = time.time() - start

    # Stopping the server under no load must be quick and clean.
    t_stop = time.time()
    code = server.stop()
    stop_seconds = time.time() - t_stop
    if code != 0:
        problems.append(f"serve ended with {code}: {server.err()[-500:]}")

    # Every acknowledged write is what the store and the files hold now.
    lost = 0
    rows = {r[0]: r[1:] for r in harness.query(ws.db, "SELECT id, favorite, description FROM projects")}
    for i, ack in enumerate(last_ack):
        row = rows.get(ids[i])
        if row is None:
            lost += 1
            problems.append(f"project of client {i} is missing from the store")
            continue
        if "favorite" in ack and row[0] != ack["favorite"]:
            lost += 1
            problems.append(f"client {i}: favourite {row[0]} in the store, {ack['favorite']} acknowledged")
        if "description" in ack and row[1] != ack["description"]:
            lost += 1
            problems.append(f"client {i}: description {row[1]!r} in the store, {ack['description']!r} acknowledged")
        if "notes.txt" in ack:
            with open(os.path.join(ws.paths[i], "notes.txt")) as f:
                if f.read() != ack["notes.txt"]:
                    lost += 1
                    problems.append(f"client {i}: notes.txt is not the last acknowledged save")
    leftovers = [n for p in ws.paths for n in os.listdir(p) if ".orvane-" in n]
    if leftovers:
        problems.append(f"temporary files left behind: {leftovers[:5]}")
    db_kib = os.path.getsize(ws.db) // 1024
    events = harness.query(ws.db, "SELECT COUNT(*) FROM events")[0][0]
    ic = harness.integrity(ws.db)
    if ic != "ok":
        problems.append(f"integrity_check: {ic}")

    after = [kib for t, kib in rss if t >= warmup]
    base = after[0] if after else 0
    peak = max(after) if after else 0
    final = after[-1] if after else 0
    growth = (peak - base) / base if base else 0
    if growth > args.rss_growth:
        problems.append(f"resident memory grew by {growth:.0%} after warm-up ({base} -> {peak} KiB)")

    total = sum(v for k, v in statuses.items() if k != "transport-error")
    print(f"clients {args.clients}, {elapsed:.1f} s, {total} answers ({total / elapsed:.0f}/s)")
    print("status counts: " + ", ".join(f"{k}: {v}" for k, v in sorted(statuses.items(), key=str)))
    print("requests: " + ", ".join(f"{k} {v}" for k, v in sorted(kinds.items())))
    series = ", ".join(f"{t:.0f}s {kib}" for t, kib in rss[::max(len(rss) // 8, 1)])
    print(f"RSS KiB over time: {series}")
    print(f"RSS KiB: first sample {rss[0][1] if rss else 0}, after warm-up ({warmup:.0f} s) {base}, "
          f"peak after warm-up {peak}, last {final} (growth {growth:+.1%})")
    acks = sum(len(a) for a in last_ack)
    print(f"acknowledged writes checked: {acks} owners' last values, lost: {lost}")
    print(f"database {db_kib} KiB, {events} events")
    print(f"serve stopped by SIGINT in {stop_seconds:.2f} s, status {code}; integrity_check: {ic}")
    ws.cleanup()
    if problems:
        print("PROBLEMS:")
        for p in problems:
            print("  " + p)
        sys.exit(1)
    print("load: ok")


if __name__ == "__main__":
    main()
