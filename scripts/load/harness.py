"""Shared pieces of the load and fault scripts: a workspace of real projects, a
configuration, the real `orvane` binary started as `serve` or `scan`, plain HTTP over
loopback, and a look into the database with Python's own sqlite3 module.

Nothing here fakes orvane: every request goes through a socket to the real server,
every scan is the real command.
"""

import hashlib
import http.client
import os
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import urllib.parse

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def orvane_binary():
    path = os.environ.get("ORVANE_BIN", os.path.join(REPO, "build", "orvane"))
    if not os.access(path, os.X_OK):
        sys.exit(f"no orvane binary at {path}: build it first (cmake --build build --target orvane)")
    return path


def project_id(path):
    """The catalogue's identifier: the SHA-1 of the (already clean) absolute path."""
    return hashlib.sha1(path.encode()).hexdigest()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def git(cwd, *args, env=None):
    subprocess.run(["git", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   env=env)


GIT_ENV = dict(os.environ, GIT_AUTHOR_NAME="Load", GIT_AUTHOR_EMAIL="load@example.invalid",
               GIT_COMMITTER_NAME="Load", GIT_COMMITTER_EMAIL="load@example.invalid",
               GIT_CONFIG_GLOBAL="/dev/null", GIT_CONFIG_NOSYSTEM="1")


def make_project(path, git_repo=True, marker="go.mod"):
    """A project folder with a marker, a README, a TODO file and, optionally, one commit."""
    os.makedirs(path, exist_ok=True)
    name = os.path.basename(path)
    with open(os.path.join(path, marker), "w") as f:
        f.write(f"module example.invalid/{name}\n")
    with open(os.path.join(path, "README.md"), "w") as f:
        f.write(f"# {name}\n\nA project of the load workspace.\n\n- one\n- two\n")
    with open(os.path.join(path, "TODO.md"), "w") as f:
        f.write("- [ ] first\n- [x] done\n")
    with open(os.path.join(path, "notes.txt"), "w") as f:
        f.write("start\n")
    if git_repo:
        git(path, "init", "-q", "-b", "main", env=GIT_ENV)
        git(path, "add", "-A", env=GIT_ENV)
        git(path, "commit", "-q", "-m", "start", env=GIT_ENV)


def write_config(dir_, roots, db_path, port):
    cfg = os.path.join(dir_, "config.yaml")
    with open(cfg, "w") as f:
        f.write(f'server:\n  listen: "127.0.0.1:{port}"\n')
        f.write(f'database:\n  path: "{db_path}"\n')
        f.write("roots:\n")
        for i, r in enumerate(roots):
            f.write(f'  - name: root{i}\n    path: "{r}"\n')
        f.write("scanner:\n  max_depth: 2\n")
        f.write("monitoring:\n  refresh_seconds: 10\n")
    return cfg


class Workspace:
    """A temporary folder with a root of projects, a database path and a configuration."""

    def __init__(self, projects=8, git_repos=True, db_dir=None, keep=False):
        self.dir = os.path.realpath(tempfile.mkdtemp(prefix="orvane-load-"))
        self.root = os.path.join(self.dir, "root")
        os.makedirs(self.root)
        self.paths = []
        for i in range(projects):
            p = os.path.join(self.root, f"p{i:03d}")
            make_project(p, git_repo=git_repos)
            self.paths.append(p)
        self.db = os.path.join(db_dir or self.dir, "orvane.db")
        self.port = free_port()
        self.config = write_config(self.dir, [self.root], self.db, self.port)
        self.keep = keep

    def cleanup(self):
        if not self.keep:
            shutil.rmtree(self.dir, ignore_errors=True)


def run_scan(cfg, env=None, timeout=300):
    return subprocess.run([orvane_binary(), "scan", "-config", cfg], capture_output=True, text=True, env=env,
                          timeout=timeout)


class Serve:
    """`orvane serve` as a child process in its own session (so a test can find every
    process it started)."""

    def __init__(self, cfg, port, env=None):
        self.port = port
        self.stdout = tempfile.TemporaryFile()
        self.stderr = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([orvane_binary(), "serve", "-config", cfg], stdout=self.stdout,
                                     stderr=self.stderr, env=env, start_new_session=True)
        deadline = time.time() + 30
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError(f"orvane serve ended with {self.proc.returncode}: {self.err()}")
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=1):
                    return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("orvane serve did not listen within 30 s")

    def err(self):
        self.stderr.seek(0)
        return self.stderr.read().decode(errors="replace")

    def stop(self, sig=signal.SIGINT, timeout=15):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def descendants(pid):
    """Every live process below pid, from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rfind(")") + 2:].split()
        children.setdefault(int(fields[1]), []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        for c in children.get(todo.pop(), []):
            out.append(c)
            todo.append(c)
    return out


def alive(pid):
    """True for a process that exists and is not a zombie."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return False
    return stat[stat.rfind(")") + 2] != "Z"


class Client:
    """One keep-alive connection; answers are (status, location, body)."""

    def __init__(self, port, timeout=60):
        self.port = port
        self.timeout = timeout
        self.conn = None

    def request(self, method, path, form=None):
        body = None
        headers = {}
        if form is not None:
            body = urllib.parse.urlencode(form)
            headers["Content-Type"] = "application/x-www-form-urlencoded"
        for attempt in range(2):
            if self.conn is None:
                self.conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=self.timeout)
            try:
                self.conn.request(method, path, body=body, headers=headers)
                res = self.conn.getresponse()
                data = res.read()
                if res.getheader("Connection", "").lower() == "close":
                    self.close()
                return res.status, res.getheader("Location", ""), data
            except (http.client.RemoteDisconnected, ConnectionResetError, BrokenPipeError):
                # A kept-alive connection the server closed between requests: retry once
                # on a fresh one (the request was not answered, so it was not seen).
                self.close()
                if attempt == 1:
                    raise
        raise AssertionError("unreachable")

    def close(self):
        if self.conn is not None:
            self.conn.close()
            self.conn = None


def flash_of(location):
    """(kind, text) of a redirect's flash message, or (None, None)."""
    q = urllib.parse.parse_qs(urllib.parse.urlsplit(location).query)
    text = q.get("flash", [None])[0]
    kind = q.get("flash_kind", ["info"])[0] if text else None
    return kind, text


def integrity(db, writable=False):
    """PRAGMA integrity_check. writable: open as orvane does, so that a journal left by a
    killed writer is rolled back first (a read-only connection cannot do that)."""
    con = sqlite3.connect(db) if writable else sqlite3.connect(f"file:{db}?mode=ro", uri=True)
    try:
        return con.execute("PRAGMA integrity_check").fetchone()[0]
    finally:
        con.close()


def query(db, sql, *args):
    con = sqlite3.connect(db)
    try:
        return con.execute(sql, args).fetchall()
    finally:
        con.close()
