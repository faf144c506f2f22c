// The operations page in a real browser: a declared service started, watched (status,
// output, health) and stopped; a one-shot action and its two events; a backup exported
// and imported through the preview; a snapshot saved, opened on the dashboard and
// removed; the services panel's refresh; labels; a large workspace. The output of a
// running action following its end: operations-output.test.mjs.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { beforeEach, test } from "node:test";

import { WIDTHS, eventually, operationsFixture } from "./lib/operations.mjs";
import { startServer } from "./lib/server.mjs";

const ops = operationsFixture();
const { submitting, flash, card, serviceRow, statusBox, axeProblems } = ops;
let server;
let page;
let bin;
let servicePort;
beforeEach(() => {
  ({ server, page, bin, servicePort } = ops);
});
const eventTexts = () => card("Ereignisse").locator("li").allTextContents();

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
  // A stop the user asked for ends in a neutral state, not in a red failure.
  await eventually(async () => /Gestoppt/.test(await statusBox().textContent()), "the stopped status");
  assert.doesNotMatch(await statusBox().textContent(), /Beendet|signal: killed/);
  assert.equal(await statusBox().locator(".pill-error").count(), 0);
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

for (const [width, height] of WIDTHS) {
  test(`at ${width}px the services refresh keeps keyboard focus and scroll position`, async () => {
    await page.setViewportSize({ width, height });
    let refreshes = 0;
    page.on("response", (answer) => {
      if (new URL(answer.url()).pathname === "/operations/health") refreshes++;
    });
    await page.goto(server.base + "/operations");
    const link = serviceRow().getByRole("link", { name: "svc-00" });
    await link.focus();
    const table = page.locator("#service-health-table");
    // Scrolled and read back in one step: between two steps a refresh may replace the
    // table, and the position would be read from another element than it was set on.
    const scrollLeft = await table.evaluate((t) => {
      t.scrollLeft = 30;
      return t.scrollLeft;
    });
    await page.evaluate(() => window.scrollTo(0, 120));
    const pageY = await page.evaluate(() => window.scrollY);
    const seen = refreshes;
    await eventually(async () => refreshes >= seen + 2, "two refreshes");
    await page.waitForTimeout(100);
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), "svc-00");
    assert.equal(await page.evaluate(() => document.activeElement?.closest("#service-health") !== null), true);
    assert.equal(await table.evaluate((t) => t.scrollLeft), scrollLeft);
    assert.equal(await page.evaluate(() => window.scrollY), pageY);
  });

  test(`at ${width}px the snapshot and scanner fields have labels and a relative path is refused`, async () => {
    await page.setViewportSize({ width, height });
    await page.goto(server.base + "/operations");
    await page.getByLabel("Name des Snapshots").fill("Mit Label");
    await submitting(() => page.getByRole("button", { name: "Aktuellen Workspace sichern" }).click());
    assert.equal(await flash(), "Workspace-Snapshot gespeichert");

    await page.getByLabel("Projektpfad").fill("projekte/alt");
    await submitting(() => page.getByRole("button", { name: "Regel speichern" }).click());
    assert.equal(await flash(), "Scanner-Regel nicht gespeichert: Bitte einen absoluten Pfad angeben");
    assert.match(await page.locator(".flash").getAttribute("class"), /flash-error/);
    assert.equal(await card("Scanner-Steuerung").locator(".empty-hint").textContent(), "Keine manuellen Regeln.");

    await page.getByLabel("Projektpfad").fill("/srv/alt");
    await submitting(() => page.getByRole("button", { name: "Regel speichern" }).click());
    assert.equal(await flash(), "Scanner-Regel gespeichert; beim nächsten Rescan aktiv");
    assert.deepEqual(await axeProblems(`/operations at ${width}px`), []);
  });
}

// At 150 projects (two thirds with one TODO item each, none declaring anything), the
// page shows what there is, counts the rest and pages what grows.
for (const [width, height] of WIDTHS) {
  test(`at ${width}px a large workspace gets contents, counts, filters and pages`, async () => {
    const big = await startServer({ projects: 150 });
    try {
      await page.setViewportSize({ width, height });
      await page.goto(big.base + "/operations");
      assert.equal(
        await card("Deklarative Projektprofile").locator(".ops-others").textContent(),
        "Keine .orvane/project.yaml bei 150 weiteren Projekten.",
      );
      assert.equal(await card("Deklarative Projektprofile").locator("tbody tr").count(), 0);
      const board = card("Globales TODO-Board");
      assert.match(await board.locator(".ops-count").textContent(), /^100 Einträge · 50 weitere Projekte ohne Markdown-Checkboxen\.$/);
      assert.equal(await board.locator("li").count(), 50);
      assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), true);

      // The table of contents leads to each section.
      await page.getByRole("navigation", { name: "Abschnitte" }).getByRole("link", { name: /^Ereignisse/ }).click();
      assert.equal(new URL(page.url()).hash, "#events");
      assert.equal(await card("Ereignisse").evaluate((e) => e.getBoundingClientRect().top < window.innerHeight), true);

      // Paging keeps the user at the section.
      await submitting(() => board.getByRole("link", { name: "Weiter →" }).click());
      assert.equal(new URL(page.url()).hash, "#todo-board");
      assert.equal(new URL(page.url()).searchParams.get("todo_page"), "2");
      assert.match(await board.locator(".ops-pager").textContent(), /Seite 2 von 2/);
      assert.match(await board.locator("li").first().textContent(), /svc-50/);

      // The filter narrows the board and starts at its first page.
      await board.getByLabel("Einträge filtern").fill("svc-07");
      await submitting(() => board.getByRole("button", { name: "Filtern" }).click());
      assert.equal(new URL(page.url()).searchParams.get("todo_q"), "svc-07");
      assert.equal(new URL(page.url()).searchParams.get("todo_page"), null);
      assert.deepEqual(
        (await board.locator("li").allTextContents()).map((t) => t.replace(/\s+/g, " ").trim()),
        ["☐ svc-07 · first stepZeile 1"],
      );
      await submitting(() => board.getByRole("link", { name: "Filter aufheben" }).click());
      assert.equal(await board.locator("li").count(), 50);

      // The dependency lists arrive when the form comes into view.
      const form = page.locator("#dependency-form");
      await form.scrollIntoViewIfNeeded();
      await eventually(async () => (await page.locator("#dependency-project option").count()) === 150, "150 projects");
      assert.equal(await page.locator("#dependency-needed option").count(), 150);
      await page.locator("#dependency-project").selectOption({ label: "svc-01" });
      await page.locator("#dependency-needed").selectOption({ label: "web-120" });
      await submitting(() => form.getByRole("button", { name: "Verknüpfen" }).click());
      assert.match(await card("Projektabhängigkeiten").locator("li").first().textContent(), /svc-01 → web-120/);

      assert.deepEqual(await axeProblems(`/operations at ${width}px, 150 projects`), []);
    } finally {
      const status = await big.stop();
      assert.equal(status, 0, `orvane serve ended with ${status}:\n${big.output()}`);
    }
  });

  test(`at ${width}px a table of many declared actions loads when it comes into view`, async () => {
    const big = await startServer({
      projects: 40,
      prepare: (dir, projects) => {
        for (const p of projects.slice(0, 12)) {
          mkdirSync(join(p.path, ".orvane"), { recursive: true });
          writeFileSync(
            join(p.path, ".orvane", "project.yaml"),
            "actions:\n  - name: Tests\n    kind: go-test\n  - name: Server\n    kind: go-run\n",
          );
        }
      },
    });
    const statusRequests = [];
    const noteStatus = (request) => {
      if (request.url().includes("/operations/actions/status")) statusRequests.push(request.url());
    };
    page.on("request", noteStatus);
    try {
      await page.setViewportSize({ width, height });
      await page.goto(big.base + "/operations");
      const actions = card("Deklarative Projektprofile");
      // Far below the first screen: neither the rows nor their status requests yet.
      assert.equal(await actions.locator("tbody tr").count(), 0);
      assert.match(await actions.locator(".action-table-slot").textContent(), /12 Projektprofile werden geladen …/);
      assert.deepEqual(statusRequests, []);

      await page.getByRole("navigation", { name: "Abschnitte" }).getByRole("link", { name: /^Aktionen/ }).click();
      await eventually(async () => (await actions.locator("tbody tr").count()) === 12, "12 rows");
      // Each service's status box asks for its status as it does in a table that came with the page.
      await eventually(async () => statusRequests.length >= 12, "12 status requests");
      await eventually(
        async () => (await actions.locator(".action-status").first().textContent()).includes("Nicht gestartet"),
        "the first status",
      );
      assert.equal(await actions.locator("form.confirm-run").count(), 12);
      // A one-shot action of the loaded table asks first, as one of a table that came
      // with the page does; declined, it runs nothing.
      let question = "";
      page.once("dialog", (dialog) => {
        question = dialog.message();
        dialog.dismiss();
      });
      const address = page.url();
      await actions.locator("form.confirm-run").first().getByRole("button", { name: "Ausführen" }).click();
      await eventually(async () => question !== "", "the confirmation");
      assert.equal(question, "Deklarierte Aktion Tests starten?");
      assert.equal(page.url(), address);
      assert.equal(await page.locator(".flash").count(), 0);
      assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), true);
      assert.deepEqual(await axeProblems(`/operations at ${width}px, the loaded action table`), []);
    } finally {
      page.off("request", noteStatus);
      const status = await big.stop();
      assert.equal(status, 0, `orvane serve ended with ${status}:\n${big.output()}`);
    }
  });
}
