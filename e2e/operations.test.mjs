// The operations page in a real browser: a declared service started, watched (status,
// output, health) and stopped; a one-shot action and its two events; a backup exported
// and imported through the preview; a snapshot saved, opened on the dashboard and
// removed. `go` is a fake on the server's PATH: its `run` serves HTTP on a loopback
// port, its `test` succeeds at once.
import assert from "node:assert/strict";
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, afterEach, before, beforeEach, test } from "node:test";

import { launchBrowser, openPage } from "./lib/browser.mjs";
import { freePort, startServer } from "./lib/server.mjs";

let browserHandle;
let server;
let page;
let blocked;
let context;
let bin;
let servicePort;

// A fake `go`: `go run .` serves "ok" on the service port, `go test ./...` passes.
function writeFakeGo(dir, port) {
  const serve =
    `require("http").createServer((q, s) => s.end("ok"))` +
    `.listen(${port}, "127.0.0.1", () => console.log("listening on ${port}"))`;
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

before(async () => {
  browserHandle = await launchBrowser();
});
after(async () => {
  await browserHandle?.close();
});
beforeEach(async () => {
  servicePort = await freePort();
  bin = mkdtempSync(join(tmpdir(), "orvane-e2e-bin-"));
  writeFakeGo(bin, servicePort);
  server = await startServer({
    projects: 3,
    refreshSeconds: 1,
    path: [bin],
    prepare: (dir, projects) => {
      // The first project declares a test action and a service with a health address.
      mkdirSync(join(projects[0].path, ".orvane"), { recursive: true });
      writeFileSync(
        join(projects[0].path, ".orvane", "project.yaml"),
        "provider: go\n" +
          "actions:\n  - name: Tests\n    kind: go-test\n  - name: Server\n    kind: go-run\n" +
          `services:\n  - name: api\n    port: ${servicePort}\n    url: http://127.0.0.1:${servicePort}\n` +
          "    health_path: /health\n",
      );
    },
  });
  ({ context, page, blocked } = await openPage(browserHandle.browser));
});
afterEach(async () => {
  await context?.close();
  const status = await server?.stop();
  rmSync(bin, { recursive: true, force: true });
  assert.equal(status, 0, `orvane serve ended with ${status}:\n${server.output()}`);
  assert.deepEqual(blocked, [], "requests left 127.0.0.1");
});

// Runs an action that submits a form and waits until the answer's page has loaded.
const submitting = async (action) => {
  await Promise.all([page.waitForEvent("load"), action()]);
};
const flash = async () => (await page.locator(".flash").textContent()).trim();
const card = (heading) => page.locator("section.ops-card", { has: page.locator("h2", { hasText: heading }) });
const serviceRow = () => page.locator("#service-health tbody tr", { hasText: "api" });
const statusBox = () => page.locator(".action[data-kind=go-run] .action-status");
const eventTexts = () => card("Ereignisse").locator("li").allTextContents();
// Waits (polling, generously bounded) until check() holds; the page updates itself.
async function eventually(check, what, timeout = 20000) {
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

test("a declared service is started, watched and stopped", async () => {
  await page.goto(server.base + "/operations");
  await eventually(async () => /Nicht gestartet/.test(await statusBox().textContent()), "the first status");
  assert.match(await serviceRow().textContent(), /Frei\/Offline/);

  await submitting(() => page.locator(".action[data-kind=go-run]").getByRole("button", { name: "Start" }).click());
  assert.equal(await flash(), "Dienst wurde gestartet");
  await eventually(async () => /Läuft · PID \d+/.test(await statusBox().textContent()), "the running status");
  await eventually(async () => /listening on \d+/.test(await statusBox().locator("pre").textContent()), "the output");
  // The health panel refreshes itself every second.
  await eventually(async () => /Erreichbar/.test(await serviceRow().textContent()), "the service reachable");
  await eventually(async () => /Healthy/.test(await serviceRow().textContent()), "the service healthy");
  assert.equal(await serviceRow().getByRole("link", { name: "Browser ↗" }).getAttribute("href"), `http://127.0.0.1:${servicePort}`);

  await submitting(() => page.locator(".action[data-kind=go-run]").getByRole("button", { name: "Stop" }).click());
  assert.equal(await flash(), "Dienst wird gestoppt");
  await eventually(async () => /Beendet/.test(await statusBox().textContent()), "the ended status");
  await eventually(async () => /Frei\/Offline/.test(await serviceRow().textContent()), "the port free again");
  await page.reload();
  const events = await eventTexts();
  assert.match(events[0], /svc-00: Aktion go-run gestoppt/);
  assert.match(events[1], /svc-00: Aktion go-run gestartet/);
});

test("a failed health refresh leaves the panel in place and the next one tries again", async () => {
  let refreshes = 0;
  page.on("request", (request) => {
    if (new URL(request.url()).pathname === "/operations/health") refreshes++;
  });
  await page.route("**/operations/health", (route) => route.fulfill({ status: 500, body: "boom\n" }));
  await page.goto(server.base + "/operations");
  await eventually(async () => refreshes >= 2, "two failed refreshes");
  assert.equal(await page.locator("#service-health").count(), 1);
  assert.match(await serviceRow().textContent(), /Frei\/Offline/);
  assert.doesNotMatch(await page.locator("body").textContent(), /boom/);

  await page.unroute("**/operations/health");
  const before = refreshes;
  await eventually(async () => refreshes >= before + 2, "refreshes after the failures");
  assert.equal(await page.locator("#service-health").count(), 1);
});

test("a one-shot action runs after confirmation and leaves two events", async () => {
  const dialogs = [];
  page.on("dialog", (dialog) => {
    dialogs.push(dialog.message());
    dialog.accept();
  });
  await page.goto(server.base + "/operations");
  await submitting(() => page.locator(".action[data-kind=go-test]").getByRole("button", { name: "Ausführen" }).click());
  assert.deepEqual(dialogs, ["Deklarierte Aktion Tests starten?"]);
  assert.equal(await flash(), "Aktion wurde gestartet");
  await eventually(async () => {
    await page.reload();
    return (await eventTexts()).length >= 2;
  }, "the two events");
  const events = await eventTexts();
  assert.match(events[0], /^info svc-00: Aktion go-test abgeschlossen · \d\d\.\d\d\.\d{4} \d\d:\d\d$/);
  assert.match(events[1], /^info svc-00: Aktion go-test gestartet · /);
});

test("a declined confirmation runs nothing", async () => {
  page.on("dialog", (dialog) => dialog.dismiss());
  await page.goto(server.base + "/operations");
  await page.locator(".action[data-kind=go-test]").getByRole("button", { name: "Ausführen" }).click();
  await page.reload();
  assert.equal(await card("Ereignisse").locator(".empty-hint").textContent(), "Noch keine Ereignisse.");
});

test("a backup is exported and imported through the preview", async () => {
  await server.post("/operations/snapshots/create", { name: "Vorher" });
  // A rule outside the configured roots is marked in the preview.
  await server.post("/operations/scanner/set", { path: "/nonexistent-orvane/fremd", kind: "manual" });
  await page.goto(server.base + "/operations");
  const [download] = await Promise.all([
    page.waitForEvent("download"),
    page.getByRole("link", { name: "Backup exportieren" }).click(),
  ]);
  assert.equal(download.suggestedFilename(), "orvane-backup.json");
  const file = join(bin, "orvane-backup.json");
  await download.saveAs(file);

  await page.setInputFiles("input[name=backup]", file);
  await submitting(() => page.getByRole("button", { name: "Import prüfen" }).click());
  assert.equal(await page.locator("h1").textContent(), "Import-Vorschau");
  assert.deepEqual(await page.locator("li").allTextContents(), [
    "3 Projekte mit Metadaten",
    "0 Projektmappen",
    "1 Snapshots",
    "1 Scanner-Regeln",
    "0 Abhängigkeiten",
  ]);
  const rule = page.locator(".backup-entries tr", { hasText: "/nonexistent-orvane/fremd" });
  assert.equal(await rule.locator(".backup-outside").textContent(), "außerhalb der Wurzelverzeichnisse");
  assert.match(await rule.textContent(), /bereits vorhanden/);
  await submitting(() => page.getByRole("button", { name: "Import anwenden" }).click());
  assert.equal(new URL(page.url()).pathname, "/operations");
  assert.equal(await flash(), "Backup importiert");
  assert.match(await page.locator(".flash").getAttribute("class"), /flash-success/);
  assert.equal(await card("Workspace-Snapshots").locator("li").count(), 2);
  assert.match((await eventTexts())[0], /Orvane-Backup importiert/);
});

test("a snapshot is saved, opened on the dashboard and removed", async () => {
  await page.goto(server.base + "/operations");
  const snapshots = card("Workspace-Snapshots");
  await snapshots.locator("input[name=name]").fill("Sprint 12");
  await submitting(() => snapshots.getByRole("button", { name: "Aktuellen Workspace sichern" }).click());
  assert.equal(await flash(), "Workspace-Snapshot gespeichert");
  assert.match(await card("Workspace-Snapshots").locator("li").first().textContent(), /Sprint 12 · 3 Projekte/);

  await submitting(() => card("Workspace-Snapshots").getByRole("link", { name: "Öffnen" }).click());
  assert.equal(new URL(page.url()).pathname, "/");
  assert.match(await page.locator(".snapshot-box").textContent(), /Workspace-Snapshot „Sprint 12“ aktiv/);
  assert.equal(await page.locator("article.card").count(), 3);

  await page.goto(server.base + "/operations");
  await submitting(() => card("Workspace-Snapshots").getByRole("button", { name: "Entfernen" }).click());
  assert.equal(new URL(page.url()).pathname, "/operations");
  assert.equal(await card("Workspace-Snapshots").locator(".empty-hint").textContent(), "Noch keine Snapshots.");
});

test("the notification button says when the browser has no notifications", async () => {
  await page.addInitScript(() => {
    delete window.Notification;
  });
  const dialogs = [];
  page.on("dialog", (dialog) => {
    dialogs.push(dialog.message());
    dialog.accept();
  });
  await page.goto(server.base + "/operations");
  await page.getByRole("button", { name: "Benachrichtigungen" }).click();
  await eventually(async () => dialogs.length === 1, "the alert");
  assert.deepEqual(dialogs, ["Benachrichtigungen werden nicht unterstützt."]);
});
