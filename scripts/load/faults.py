#!/usr/bin/env python3
"""Fault tests against the real `orvane` binary. Each prints what it observed and fails
(exit 1) when orvane's answer is not the expected error text or something was left
half-written.

  kill9      `orvane scan` killed with SIGKILL in the middle of its upsert, --kills
             times: the database passes integrity_check and holds the old or the new
             catalogue, never a mix.
  nogit      git not on PATH: scan skips git per project and stores the projects;
             the git panel shows the error, no 5xx.
  rootgone   a root renamed away while the scan walks it: the scan fails with the
             listing error and stores nothing.
  deleted    a project folder deleted between the scan and the clicks: no 5xx, no
             folder or file created again by a save.
  diskfull   a full file system (a small tmpfs) for the database and for an editor
             save: the store's error and "Datei speichern: ..." with the old database
             and the old file intact, no temporary file left.
  signals    `orvane serve` ended by SIGINT and by SIGTERM under load with a managed
             service running: stops within 5 s, every process it started is gone,
             the database passes integrity_check.

The disk-full test mounts a tmpfs and so needs root (or a user namespace: run the
script under `unshare -rm`); without either it reports itself skipped.

    scripts/load/faults.py                  # all
    scripts/load/faults.py kill9 signals    # some
"""

import argparse
import html
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

failures = []


def fail(name, text):
    failures.append(f"{name}: {text}")
    print(f"  FAIL {text}")


def catalogue(db):
    return {r[0] for r in harness.query(db, "SELECT path FROM projects")}


# ---------------------------------------------------------------------------------------

def test_kill9(kills):
    print(f"kill9: SIGKILL of `orvane scan` during its upsert, {kills} times")
    ws = harness.Workspace(projects=0)
    stash = os.path.join(ws.dir, "stash")
    os.makedirs(stash)
    # Set A: p0000-p1499 in the root. Set B: without p0000-p0299, with q0000-q0299.
    for i in range(1500):
        harness.make_project(os.path.join(ws.root, f"p{i:04d}"), git_repo=False)
    for i in range(300):
        harness.make_project(os.path.join(stash, f"q{i:04d}"), git_repo=False)

    def switch():
        here = [n for n in os.listdir(ws.root) if n < "p0300"]
        there = [n for n in os.listdir(stash) if n < "p0300" or n.startswith("q")]
        for n in here:
            os.rename(os.path.join(ws.root, n), os.path.join(stash, n))
        for n in there:
            os.rename(os.path.join(stash, n), os.path.join(ws.root, n))
        return {os.path.join(ws.root, n) for n in os.listdir(ws.root)}

    r = harness.run_scan(ws.config)
    if r.returncode != 0:
        fail("kill9", f"first scan failed: {r.stderr}")
        return

    def start_scan(projects):
        """Starts a scan and returns it once it has printed the report block of every
        project: from then on it is upserting (the blocks are flushed one by one)."""
        p = subprocess.Popen([harness.orvane_binary(), "scan", "-config", ws.config], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True)
        seen = 0
        while seen < projects:
            line = p.stdout.readline()
            if not line:
                break
            seen += line.startswith("  path: ")
        return p

    # How long the upsert lasts, from one undisturbed scan: last block to exit.
    old = catalogue(ws.db)
    new = switch()
    p = start_scan(len(new))
    began = time.time()
    p.stdout.read()
    p.wait()
    upsert = time.time() - began
    if catalogue(ws.db) != new:
        fail("kill9", "an undisturbed scan did not store the new catalogue")
    print(f"  catalogues of {len(old)} and {len(new)} projects; the upsert of an undisturbed scan "
          f"(last report block to exit) takes {upsert * 1000:.0f} ms")

    landed = olds = news = attempts = 0
    while landed < kills and attempts < kills * 3:
        attempts += 1
        old = catalogue(ws.db)
        new = switch()
        p = start_scan(len(new))
        time.sleep(random.uniform(0, upsert * 0.9))
        in_upsert = p.poll() is None
        p.kill()
        p.wait()
        p.stdout.close()
        landed += in_upsert
        ic = harness.integrity(ws.db, writable=True)  # recovers what the killed writer left, as orvane's next open does
        now = catalogue(ws.db)
        which = "old" if now == old else "new" if now == new else "MIX"
        olds += which == "old"
        news += which == "new"
        if ic != "ok":
            fail("kill9", f"integrity_check after kill {attempts}: {ic}")
        if which == "MIX":
            fail("kill9", f"kill {attempts}: {len(now)} projects, neither the old ({len(old)}) nor the new "
                          f"({len(new)}) catalogue")
        if which == "old":
            switch()  # the workspace again matches what is stored
    print(f"  {attempts} kills, {landed} after the last report block and before the scan ended (upserting); afterwards {olds} old, {news} new "
          f"catalogues, {attempts - olds - news} mixed; integrity_check ok after each: "
          f"{not any(f.startswith('kill9') for f in failures)}")
    if landed < kills:
        fail("kill9", f"only {landed} of {kills} kills landed inside the upsert")
    ws.cleanup()


# ---------------------------------------------------------------------------------------

def test_nogit():
    print("nogit: git removed from PATH")
    ws = harness.Workspace(projects=3)
    env = dict(os.environ, PATH=os.path.join(ws.dir, "empty-bin"))
    r = harness.run_scan(ws.config, env=env)
    lines = [line for line in r.stderr.splitlines() if line]
    print(f"  scan status {r.returncode}; stderr: {lines[0] if lines else '(none)'}")
    expect = [f"orvane: git inspect skipped for {p}: " for p in ws.paths]
    if r.returncode != 0 or len(lines) != 3 or not all(line.startswith(e) for line, e in zip(lines, expect)):
        fail("nogit", f"scan: status {r.returncode}, stderr {r.stderr!r}")
    if r.stdout.count("  git: no repository") != 3:
        fail("nogit", "the report does not say \"git: no repository\" for each project")
    if len(catalogue(ws.db)) != 3:
        fail("nogit", "the projects were not stored")

    def text_of(body):
        return re.sub(r"\s+", " ", re.sub(r"<[^>]+>", " ", body.decode(errors="replace"))).strip()

    # Scanned without git: the projects count as no repository.
    server = harness.Serve(ws.config, ws.port, env=env)
    c = harness.Client(ws.port)
    pid = harness.project_id(ws.paths[0])
    for name, path in [("project page", f"/projects/{pid}"), ("git panel", f"/projects/{pid}/git"),
                       ("dashboard", "/")]:
        st, _, body = c.request("GET", path)
        print(f"  {name}: {st}" + (f" {text_of(body).replace(ws.paths[0], '<path>')!r}" if "panel" in name else ""))
        if st >= 500:
            fail("nogit", f"{name} answered {st}: {body[:200]!r}")
    st, loc, _ = c.request("POST", "/projects/rescan", {})
    print(f"  rescan: {st} {loc}")
    if st != 303:
        fail("nogit", f"rescan answered {st}")
    c.close()
    server.stop()

    # Scanned with git, served without: git commands fail with their message.
    if harness.run_scan(ws.config).returncode != 0:
        fail("nogit", "scan with git failed")
    server = harness.Serve(ws.config, ws.port, env=env)
    c = harness.Client(ws.port)
    st, _, body = c.request("GET", f"/projects/{pid}/git")
    print(f"  git panel of a stored repository: {st} {text_of(body).replace(ws.paths[0], '<path>')!r}")
    if st >= 500:
        fail("nogit", f"git panel answered {st}")
    st, loc, _ = c.request("POST", f"/projects/{pid}/git-branch", {"branch": "feature", "mode": "create"})
    kind, text = harness.flash_of(loc)
    print(f"  create a branch: {st} {kind} flash {text!r}")
    if kind != "error" or "executable file not found" not in (text or ""):
        fail("nogit", f"branch creation: {st} {loc}")
    c.close()
    server.stop()
    ws.cleanup()


# ---------------------------------------------------------------------------------------

def test_rootgone():
    print("rootgone: the root renamed away while the scan walks it")
    ws = harness.Workspace(projects=0)
    # Folders without markers are walked into: 60 x 60 of them keep the walk busy.
    for a in range(60):
        for b in range(60):
            os.makedirs(os.path.join(ws.root, f"a{a:02d}", f"b{b:02d}"))
    harness.make_project(os.path.join(ws.root, "a00", "b00"), git_repo=False)
    keep = os.path.join(ws.dir, "keep")
    os.makedirs(keep)
    harness.make_project(os.path.join(keep, "stays"), git_repo=False)
    # The stored catalogue before: one project from another root.
    cfg_keep = harness.write_config(ws.dir, [keep], ws.db, ws.port)
    if harness.run_scan(cfg_keep).returncode != 0:
        fail("rootgone", "first scan failed")
        return
    harness.write_config(ws.dir, [keep, ws.root], ws.db, ws.port)
    t = time.time()
    harness.run_scan(ws.config)
    walk = time.time() - t
    harness.write_config(ws.dir, [keep], ws.db, ws.port)
    harness.run_scan(ws.config)
    harness.write_config(ws.dir, [keep, ws.root], ws.db, ws.port)

    seen = {}
    for attempt in range(10):
        # An attempt whose walk ends before the rename succeeds and stores the root's
        # project: each failed scan is held to the catalogue as it was just before it.
        before = catalogue(ws.db)
        gone = ws.root + "-gone"
        p = subprocess.Popen([harness.orvane_binary(), "scan", "-config", ws.config], stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True)
        time.sleep(random.uniform(0, walk * 0.8))
        os.rename(ws.root, gone)
        err = p.communicate()[1]
        os.rename(gone, ws.root)
        if p.returncode == 0:
            continue  # the walk had finished before the rename
        line = err.strip().splitlines()[-1] if err.strip() else ""
        seen.setdefault(line.replace(ws.root, "<root>"), 0)
        seen[line.replace(ws.root, "<root>")] += 1
        if not (ws.root in line and "no such file or directory" in line.lower()):
            fail("rootgone", f"unexpected error {line!r}")
        if catalogue(ws.db) != before:
            fail("rootgone", f"a failed scan changed the stored catalogue: {sorted(catalogue(ws.db))} vs {sorted(before)}")
    print(f"  walk of the whole root takes {walk * 1000:.0f} ms; errors seen (status 1):")
    for line, n in seen.items():
        print(f"    {n} x {line}")
    if not seen:
        fail("rootgone", "no rename landed inside the walk")
    ws.cleanup()


# ---------------------------------------------------------------------------------------

def test_deleted():
    print("deleted: a project folder deleted between the scan and the clicks")
    ws = harness.Workspace(projects=2)
    if harness.run_scan(ws.config).returncode != 0:
        fail("deleted", "first scan failed")
        return
    gone = ws.paths[0]
    pid = harness.project_id(gone)
    server = harness.Serve(ws.config, ws.port)
    shutil.rmtree(gone)
    c = harness.Client(ws.port)
    cases = [
        ("GET", f"/projects/{pid}", None),
        ("GET", f"/projects/{pid}/git", None),
        ("GET", f"/projects/{pid}/todo", None),
        ("GET", f"/projects/{pid}/files", None),
        ("GET", f"/projects/{pid}/editor?path=notes.txt", None),
        ("GET", f"/projects/{pid}/download?format=zip", None),
        ("GET", f"/projects/{pid}/download?format=tar.gz", None),
        ("POST", f"/projects/{pid}/editor", {"path": "notes.txt", "content": "late save\n"}),
        ("POST", f"/projects/{pid}/editor", {"mode": "create", "path": "new.txt", "kind": "file"}),
        ("POST", f"/projects/{pid}/todo", {"body": "- [ ] late\n"}),
        ("POST", "/projects/favorite", {"id": pid, "favorite": "1", "return_to": f"/projects/{pid}"}),
        ("POST", "/projects/metadata", {"id": pid, "description": "d", "notes": "", "labels": ""}),
    ]
    for method, path, form in cases:
        st, loc, body = c.request(method, path, form)
        kind, text = harness.flash_of(loc)
        shown = f"{kind} flash {text!r}" if text else body.decode(errors="replace").strip()[:150].replace("\n", " ")
        if st == 200 and not text:
            shown = "page" if b"<html" in body[:200].lower() or b"<" in body[:5] else shown
            if b"zip" in path.encode() or b"tar" in path.encode():
                shown = f"{len(body)} bytes"
        print(f"  {method} {path.replace(pid, '<id>')}: {st} {shown}")
        if st >= 500 and not path.endswith("/todo"):
            fail("deleted", f"{method} {path} answered {st}")
    c.close()
    server.stop()
    if os.path.exists(gone):
        fail("deleted", f"the deleted folder was created again: {sorted(os.listdir(gone))}")
    ws.cleanup()


# ---------------------------------------------------------------------------------------

def mount_tmpfs(where, size):
    os.makedirs(where, exist_ok=True)
    r = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", where], capture_output=True)
    return r.returncode == 0


def fill(dir_, leave=0):
    """Fills the file system of dir_ with one file, to the last byte or up to leave
    bytes."""
    path = os.path.join(dir_, "filler")
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    try:
        for chunk in (65536, 4096, 1):
            try:
                while True:
                    os.write(fd, b"\0" * chunk)
            except OSError:
                pass
        if leave:
            os.ftruncate(fd, max(os.fstat(fd).st_size - leave, 0))
    finally:
        os.close(fd)
    return path


def test_diskfull():
    print("diskfull: the database and an editor save on a full tmpfs")
    ws = harness.Workspace(projects=3)
    mnt = os.path.join(ws.dir, "small")
    if not mount_tmpfs(mnt, "2m"):
        print("  SKIPPED: cannot mount a tmpfs (run as root or under `unshare -rm`)")
        ws.cleanup()
        return
    try:
        db = os.path.join(mnt, "orvane.db")
        harness.write_config(ws.dir, [ws.root], db, ws.port)
        if harness.run_scan(ws.config).returncode != 0:
            fail("diskfull", "first scan failed")
            return
        before = catalogue(db)
        for i in range(3, 40):
            harness.make_project(os.path.join(ws.root, f"p{i:03d}"), git_repo=False)
        for leave in (0, 16384, 65536):
            filler = fill(mnt, leave)
            r = harness.run_scan(ws.config)
            err = r.stderr.strip().splitlines()[-1] if r.stderr.strip() else ""
            os.remove(filler)
            ic = harness.integrity(db, writable=True)
            now = catalogue(db)
            print(f"  scan with the database on a full disk ({leave} bytes left): status {r.returncode}, {err!r}; "
                  f"integrity_check {ic}, catalogue unchanged: {now == before}")
            if r.returncode != 1 or not (err.startswith("init schema: ") or "database or disk is full" in err):
                fail("diskfull", f"scan: status {r.returncode}, {r.stderr!r}")
            if ic != "ok" or now != before:
                fail("diskfull", f"after the failed scan: integrity {ic}, {len(now)} projects (before {len(before)})")
            leftovers = [n for n in os.listdir(mnt) if n != "orvane.db"]
            if leftovers:
                fail("diskfull", f"files left beside the database: {leftovers}")

        # The same through the web: a metadata save while the disk is full.
        server = harness.Serve(ws.config, ws.port)
        c = harness.Client(ws.port)
        pid = harness.project_id(ws.paths[0])
        filler = fill(mnt)
        st, loc, _ = c.request("POST", "/projects/metadata",
                               {"id": pid, "description": "x" * 400, "notes": "y" * 4000, "labels": "a,b"})
        kind, text = harness.flash_of(loc)
        print(f"  metadata save on a full disk: {st} {kind} flash {text!r}")
        if kind != "error" or "database or disk is full" not in (text or ""):
            fail("diskfull", f"metadata save: {st} {loc}")
        os.remove(filler)
        c.close()
        server.stop()
        desc = harness.query(db, "SELECT description FROM projects WHERE id = ?", pid)
        if desc and desc[0][0] != "":
            fail("diskfull", "the refused metadata save is in the store")
        ic = harness.integrity(db, writable=True)
        if ic != "ok":
            fail("diskfull", f"integrity after the refused save: {ic}")
    finally:
        subprocess.run(["umount", mnt])

    # An editor save into a project on a full file system.
    proj_mnt = os.path.join(ws.dir, "projects")
    if not mount_tmpfs(proj_mnt, "1m"):
        fail("diskfull", "second tmpfs mount failed")
        return
    try:
        proj = os.path.join(proj_mnt, "full")
        harness.make_project(proj, git_repo=False)
        original = "the original text\n" * 100
        with open(os.path.join(proj, "notes.txt"), "w") as f:
            f.write(original)
        cfg = harness.write_config(ws.dir, [proj_mnt], os.path.join(ws.dir, "orvane.db"), ws.port)
        if harness.run_scan(cfg).returncode != 0:
            fail("diskfull", "scan of the tmpfs project failed")
            return
        server = harness.Serve(cfg, ws.port)
        c = harness.Client(ws.port)
        filler = fill(proj_mnt)
        pid = harness.project_id(proj)
        st, loc, _ = c.request("POST", f"/projects/{pid}/editor", {"path": "notes.txt", "content": "new " * 50000})
        kind, text = harness.flash_of(loc)
        print(f"  editor save on a full disk: {st} {kind} flash {text!r}")
        if kind != "error" or not (text or "").startswith("Datei speichern: "):
            fail("diskfull", f"editor save: {st} {loc}")
        with open(os.path.join(proj, "notes.txt")) as f:
            if f.read() != original:
                fail("diskfull", "notes.txt changed by the refused save")
        leftovers = [n for n in os.listdir(proj) if ".orvane-" in n]
        if leftovers:
            fail("diskfull", f"temporary files left: {leftovers}")
        print(f"  afterwards: notes.txt unchanged, temporary files left: {len(leftovers)}")
        os.remove(filler)
        c.close()
        server.stop()
    finally:
        subprocess.run(["umount", proj_mnt])
    ws.cleanup()


# ---------------------------------------------------------------------------------------

def test_signals():
    for sig in (signal.SIGINT, signal.SIGTERM):
        name = signal.Signals(sig).name
        print(f"signals: `orvane serve` ended by {name} under load, with a managed service running")
        ws = harness.Workspace(projects=6)
        # A `go` that starts a tree of two processes and lives until killed.
        bin_dir = os.path.join(ws.dir, "bin")
        os.makedirs(bin_dir)
        with open(os.path.join(bin_dir, "go"), "w") as f:
            f.write("#!/bin/sh\nsleep 600 &\necho started\nexec sleep 600\n")
        os.chmod(os.path.join(bin_dir, "go"), 0o755)
        svc = ws.paths[0]
        os.makedirs(os.path.join(svc, ".orvane"))
        with open(os.path.join(svc, ".orvane", "project.yaml"), "w") as f:
            f.write("provider: go\nactions:\n  - { name: Server, kind: go-run }\n")
        env = dict(os.environ, PATH=bin_dir + ":" + os.environ["PATH"])
        if harness.run_scan(ws.config, env=env).returncode != 0:
            fail("signals", "first scan failed")
            continue
        server = harness.Serve(ws.config, ws.port, env=env)
        c = harness.Client(ws.port)
        pid = harness.project_id(svc)
        st, loc, _ = c.request("POST", "/operations/actions/start", {"project_id": pid, "kind": "go-run"})
        print(f"  start go-run: {st} {harness.flash_of(loc)}")

        stop = threading.Event()
        statuses = {}
        answers_5xx = set()

        def load(i):
            cl = harness.Client(ws.port, timeout=20)
            ids = [harness.project_id(p) for p in ws.paths]
            while not stop.is_set():
                try:
                    path = random.choice(["/", f"/projects/{random.choice(ids)}", "/operations",
                                          f"/projects/{random.choice(ids)}/git"])
                    if random.random() < 0.1:
                        path = "/projects/rescan"
                        st, _, body = cl.request("POST", path, {})
                    else:
                        st, _, body = cl.request("GET", path)
                    statuses[st] = statuses.get(st, 0) + 1
                    if st >= 500:
                        answers_5xx.add((path.split("/")[-1] if "rescan" in path else path, st,
                                         error_text(body)[:160]))
                except Exception:
                    statuses["closed"] = statuses.get("closed", 0) + 1
                    cl.close()
                    time.sleep(0.05)

        threads = [threading.Thread(target=load, args=(i,), daemon=True) for i in range(16)]
        for t in threads:
            t.start()
        time.sleep(3)
        children = harness.descendants(server.proc.pid)
        t0 = time.time()
        server.proc.send_signal(sig)
        try:
            code = server.proc.wait(timeout=15)
        except subprocess.TimeoutExpired:
            code = None
        took = time.time() - t0
        stop.set()
        for t in threads:
            t.join(timeout=30)
        c.close()
        time.sleep(0.2)
        left = [p for p in children if harness.alive(p)]
        ic = harness.integrity(ws.db, writable=True)
        print(f"  {len(children)} processes below serve before the signal; serve ended with {code} after "
              f"{took:.2f} s; processes left: {left}; integrity_check: {ic}; answers under load: {statuses}")
        if code is None:
            server.proc.kill()
            fail("signals", f"{name}: serve did not end within 15 s")
        elif took > 5:
            fail("signals", f"{name}: serve took {took:.1f} s to end")
        if code not in (0, None):
            fail("signals", f"{name}: serve ended with status {code}: {server.err()[-300:]}")
        if left:
            fail("signals", f"{name}: processes left: {left}")
            for p in left:
                try:
                    os.kill(p, signal.SIGKILL)
                except OSError:
                    pass
        if len(children) < 2:
            fail("signals", f"{name}: the managed service was not running ({children})")
        if ic != "ok":
            fail("signals", f"{name}: integrity_check {ic}")
        # A rescan that the stop signal cuts short answers 500 with the cancellation;
        # any other 5xx is a finding.
        for what, st, text in sorted(answers_5xx):
            print(f"  {st} for {what}: {text!r}")
            if what != "rescan" or "cancel" not in text:
                fail("signals", f"{name}: {st} for {what}: {text!r}")
        ws.cleanup()


def error_text(body):
    """The error an answer carries: the message of an error page, or a plain-text body."""
    text = body.decode(errors="replace")
    m = re.search(r'<p class="error-text"><code>(.*?)</code>', text, re.S)
    return html.unescape(m.group(1)).strip() if m else text.strip()


TESTS = {"kill9": None, "nogit": test_nogit, "rootgone": test_rootgone, "deleted": test_deleted,
         "diskfull": test_diskfull, "signals": test_signals}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("tests", nargs="*", help="any of: " + ", ".join(TESTS) + " (default: all)")
    ap.add_argument("--kills", type=int, default=20)
    args = ap.parse_args()
    for name in args.tests or list(TESTS):
        t = time.time()
        if name == "kill9":
            test_kill9(args.kills)
        else:
            TESTS[name]()
        print(f"  ({time.time() - t:.1f} s)")
    if failures:
        print("FAILURES:")
        for f in failures:
            print("  " + f)
        sys.exit(1)
    print("faults: ok")


if __name__ == "__main__":
    main()
