// A real `orvane serve` on a free loopback port, over a generated workspace.
import { spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const binary = process.env.ORVANE_BIN || resolve(here, "../../build/orvane");

export function freePort() {
  return new Promise((resolvePort, reject) => {
    const probe = createServer();
    probe.once("error", reject);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolvePort(port));
    });
  });
}

// The project identifier: SHA-1 of the (already clean) path.
export function projectID(path) {
  return createHash("sha1").update(path).digest("hex");
}

// Writes `count` projects: "svc-NN" Go services with README and TODO, then "web-NN"
// Node projects without them.
function writeWorkspace(root, count) {
  const projects = [];
  for (let i = 0; i < count; i++) {
    const go = i < Math.ceil(count * 2 / 3);
    const name = go ? `svc-${String(i).padStart(2, "0")}` : `web-${String(i).padStart(2, "0")}`;
    const dir = join(root, name);
    mkdirSync(dir, { recursive: true });
    if (go) {
      writeFileSync(join(dir, "go.mod"), `module example.com/${name}\n`);
      writeFileSync(join(dir, "README.md"), `# ${name}\n`);
      writeFileSync(join(dir, "TODO.md"), "- [ ] first step\n");
    } else {
      writeFileSync(join(dir, "package.json"), JSON.stringify({ name }) + "\n");
    }
    projects.push({ name, path: dir, id: projectID(dir) });
  }
  return projects;
}

// Servers still running when the test process ends (a failed or skipped test) are
// ended with it.
const running = new Set();
process.on("exit", () => {
  for (const child of running) child.kill("SIGKILL");
});

// Options: `projects`, the number of generated projects; `prepare(dir, projects)`, run
// before the server starts (to add manifests or programs; dir is the test's temporary
// folder, removed at the end); `path`, folders put in front of the server's PATH;
// `refreshSeconds`, the health panel's interval; `database: false` serves without a
// database; `roots(dir, workspace)`, the configured roots ({ name, path }, which need
// not exist) instead of the generated workspace alone; `ready`, the status the start
// page answers with once serving (200).
export async function startServer({
  projects: count = 30,
  prepare,
  path = [],
  refreshSeconds,
  database = true,
  roots = (dir, workspace) => [{ name: "work", path: workspace }],
  ready = 200,
} = {}) {
  const dir = mkdtempSync(join(tmpdir(), "orvane-e2e-"));
  const root = join(dir, "workspace");
  const projects = writeWorkspace(root, count);
  if (prepare) await prepare(dir, projects);
  const port = await freePort();
  const address = `127.0.0.1:${port}`;
  const config = join(dir, "config.yaml");
  writeFileSync(
    config,
    `server:\n  listen: "${address}"\ndatabase:\n  path: "${database ? join(dir, "orvane.db") : ""}"\n` +
      `roots:\n` +
      roots(dir, root).map((r) => `  - name: ${r.name}\n    path: "${r.path}"\n`).join("") +
      `scanner:\n  max_depth: 2\n` +
      (refreshSeconds ? `monitoring:\n  refresh_seconds: ${refreshSeconds}\n` : ""),
  );
  const env = { ...process.env, PATH: [...path, process.env.PATH].join(":") };
  const child = spawn(binary, ["serve", "--config", config], { stdio: ["ignore", "pipe", "pipe"], env });
  running.add(child);
  child.once("exit", () => running.delete(child));
  let output = "";
  child.stdout.on("data", (chunk) => (output += chunk));
  child.stderr.on("data", (chunk) => (output += chunk));
  const base = `http://${address}`;
  const deadline = Date.now() + 20000;
  for (;;) {
    if (child.exitCode !== null) throw new Error(`orvane serve ended early:\n${output}`);
    try {
      const answer = await fetch(base + "/");
      if (answer.status === ready) break;
    } catch {
      // not listening yet
    }
    if (Date.now() > deadline) throw new Error(`orvane serve did not answer:\n${output}`);
    await new Promise((r) => setTimeout(r, 100));
  }
  return {
    base,
    dir,
    config,
    projects,
    output: () => output,
    // A form post as the pages send it (same origin, URL-encoded).
    async post(path, fields) {
      return fetch(base + path, {
        method: "POST",
        body: new URLSearchParams(fields),
        redirect: "manual",
        headers: { Origin: base },
      });
    },
    async stop() {
      if (child.exitCode === null) {
        const ended = new Promise((r) => child.once("exit", r));
        child.kill("SIGINT");
        await ended;
      }
      rmSync(dir, { recursive: true, force: true });
      return child.exitCode;
    },
  };
}
