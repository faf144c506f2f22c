// The operations page's fixture, shared by its test files: for each test a fresh
// `orvane serve` over three projects, the first declaring a `go test` action, a
// `go run` service and its health address, and a fresh browser page. `go` is a fake on
// the server's PATH: its `run` serves HTTP on a loopback port, its `test` succeeds at once.
import assert from "node:assert/strict";
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, afterEach, before, beforeEach } from "node:test";

import { seriousViolations } from "./axe.mjs";
import { launchBrowser, openPage } from "./browser.mjs";
import { freePort, startServer } from "./server.mjs";

export const WIDTHS = [
  [1440, 900],
  [390, 844],
];

// A fake `go`: `go run .` serves "ok" on the service port, `go test ./...` passes.
function writeFakeGo(dir, port) {
  // It keeps writing a line every 50 ms, so that its output outgrows the status box.
  const serve =
    `let n = 0; require("http").createServer((q, s) => s.end("ok"))` +
    `.listen(${port}, "127.0.0.1", () => { console.log("listening on ${port}");` +
    ` setInterval(() => console.log("tick " + ++n), 50); })`;
  const path = join(dir, "go");
  writeFileSync(
    path,
    "#!/bin/sh\n" +
      'case "$1" in\n' +
      `  run) exec node -e '${serve}' ;;\n` +
      '  test) echo "ok  example.com/svc"; exit 0 ;;\n' +
      "  *) exit 1 ;;\n" +
      "esac\n",
  );
  chmodSync(path, 0o755);
}

// Waits (polling, generously bounded) until check() holds; the page updates itself.
export async function eventually(check, what, timeout = 20000) {
  const until = Date.now() + timeout;
  for (;;) {
    try {
      if (await check()) return;
    } catch {
      // the element is being replaced; try again
    }
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Registers the hooks that set up and tear down each test. The returned object holds
// the current test's `server`, `page`, `servicePort` and `bin` (the fake's folder), and
// helpers that act on its page.
export function operationsFixture() {
  const current = {};
  let browserHandle;
  let context;
  let blocked;
  before(async () => {
    browserHandle = await launchBrowser();
  });
  after(async () => {
    await browserHandle?.close();
  });
  beforeEach(async () => {
    current.servicePort = await freePort();
    current.bin = mkdtempSync(join(tmpdir(), "orvane-e2e-bin-"));
    writeFakeGo(current.bin, current.servicePort);
    current.server = await startServer({
      projects: 3,
      refreshSeconds: 1,
      path: [current.bin],
      prepare: (dir, projects) => {
        mkdirSync(join(projects[0].path, ".orvane"), { recursive: true });
        writeFileSync(
          join(projects[0].path, ".orvane", "project.yaml"),
          "provider: go\n" +
            "actions:\n  - name: Tests\n    kind: go-test\n  - name: Server\n    kind: go-run\n" +
            `services:\n  - name: api\n    port: ${current.servicePort}\n    url: http://127.0.0.1:${current.servicePort}\n` +
            "    health_path: /health\n",
        );
      },
    });
    let page;
    ({ context, page, blocked } = await openPage(browserHandle.browser));
    current.page = page;
  });
  afterEach(async () => {
    await context?.close();
    const status = await current.server?.stop();
    rmSync(current.bin, { recursive: true, force: true });
    assert.equal(status, 0, `orvane serve ended with ${status}:\n${current.server.output()}`);
    assert.deepEqual(blocked, [], "requests left 127.0.0.1");
  });

  const page = () => current.page;
  return Object.assign(current, {
    // Runs an action that submits a form and waits until the answer's page has loaded.
    submitting: async (action) => {
      await Promise.all([page().waitForEvent("load"), action()]);
    },
    flash: async () => (await page().locator(".flash").textContent()).trim(),
    card: (heading) => page().locator("section.ops-card", { has: page().locator("h2", { hasText: heading }) }),
    serviceRow: () => page().locator("#service-health tbody tr", { hasText: "api" }),
    statusBox: () => page().locator(".action[data-kind=go-run] .action-status"),
    // The serious and critical findings of axe-core on the page as it is, each named after what.
    axeProblems: async (what) => (await seriousViolations(page())).map((finding) => `${what}: ${finding}`),
  });
}
