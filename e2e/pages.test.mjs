// The pages as people use them: no page scrolls sideways at phone, tablet or desktop
// width even with very long names, actions return to the view they were started
// from, a rescan shows its progress, errors show inside the page with a way on, and an
// accessibility check finds nothing serious. It also takes the screenshots the README
// shows, of the demo workspace.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { after, afterEach, before, test } from "node:test";
import { fileURLToPath } from "node:url";

import { seriousViolations } from "./lib/axe.mjs";
import { launchBrowser, openPage } from "./lib/browser.mjs";
import { projectID, startServer } from "./lib/server.mjs";

const here = dirname(fileURLToPath(import.meta.url));

const WIDTHS = [360, 390, 768, 1440];
const LONG_NAME = "a".repeat(40) + "-" + "very-long-project-folder-name".repeat(7);
const LONG_DESCRIPTION = "Beschreibung".repeat(25);
const LONG_SUBJECT = "Commit-Betreff-ohne-Leerzeichen-".repeat(6);

let browserHandle;
const servers = [];
const contexts = [];

before(async () => {
  browserHandle = await launchBrowser();
});
after(async () => {
  await browserHandle?.close();
});
afterEach(async () => {
  for (const context of contexts.splice(0)) await context.close();
  for (const server of servers.splice(0)) {
    const status = await server.stop();
    assert.equal(status, 0, `orvane serve ended with ${status}:\n${server.output()}`);
  }
});

async function serve(options) {
  const server = await startServer(options);
  servers.push(server);
  return server;
}

async function open(width = 1440, height = 900) {
  const opened = await openPage(browserHandle.browser);
  contexts.push(opened.context);
  await opened.page.setViewportSize({ width, height });
  return opened;
}

// A git repository whose folder name, commit subject and branch are as long as a
// file system and git allow without spaces to break at.
function longProject(dir) {
  assert.equal(LONG_NAME.length, 244);
  const name = LONG_NAME + "x".repeat(255 - LONG_NAME.length);
  const path = join(dir, "workspace", name);
  mkdirSync(path, { recursive: true });
  writeFileSync(join(path, "go.mod"), "module example.com/long\n");
  writeFileSync(join(path, "README.md"), `# ${name}\n\n${"Wort".repeat(80)}\n\n\`\`\`\n${"code".repeat(60)}\n\`\`\`\n`);
  writeFileSync(join(path, "TODO.md"), `- [ ] ${"Aufgabe".repeat(40)}\n`);
  const git = (...args) =>
    execFileSync("git", args, {
      cwd: path,
      env: { ...process.env, GIT_CONFIG_NOSYSTEM: "1", GIT_CONFIG_GLOBAL: "/dev/null" },
    });
  git("init", "-q", "-b", "feature/" + "langer-branch-name".repeat(5));
  git("-c", "user.name=Orvane", "-c", "user.email=e2e@example.invalid", "add", ".");
  git("-c", "user.name=Orvane", "-c", "user.email=e2e@example.invalid", "commit", "-q", "-m", LONG_SUBJECT);
  return { name, path, id: projectID(path) };
}

// Horizontal overflow of the document, in pixels (0 when nothing sticks out).
const sidewaysScroll = (page) =>
  page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);

test("no page scrolls sideways from 360 to 1440 pixels, even with very long names", async () => {
  let long;
  const server = await serve({
    projects: 30,
    prepare: (dir) => {
      long = longProject(dir);
    },
  });
  const saved = await server.post("/projects/metadata", {
    id: long.id,
    description: LONG_DESCRIPTION,
    notes: "Notiz".repeat(80),
    labels: "label-ohne-ende-".repeat(2) + ",kunde",
  });
  assert.equal(saved.status, 303);
  const created = await server.post("/collections/create", { name: "Projektmappe".repeat(6).slice(0, 80) });
  assert.equal(created.status, 303);

  const pages = [
    "/?state=all",
    "/?state=all&view=list",
    `/projects/${long.id}`,
    `/projects/${long.id}/editor?file=README.md`,
    "/operations",
    "/operations/scanner/preview",
  ];
  const { page } = await open();
  for (const width of WIDTHS) {
    await page.setViewportSize({ width, height: 900 });
    for (const address of pages) {
      await page.goto(server.base + address);
      await page.waitForLoadState("networkidle");
      assert.equal(await sidewaysScroll(page), 0, `${address} scrolls sideways at ${width} px`);
    }
    // The collection's edit form, opened, fits too.
    await page.goto(server.base + "/");
    await page.locator(".edit-toggle").first().click();
    assert.equal(await sidewaysScroll(page), 0, `the opened edit form scrolls sideways at ${width} px`);
    const picker = await page.locator(".edit-form input[type=color]").first().boundingBox();
    assert.ok(picker.width >= 40 && picker.height >= 30, `colour picker ${picker.width}x${picker.height} at ${width} px`);
    assert.equal(await page.evaluate(() => document.activeElement.name), "name");
  }
});

test("a favourite toggled on page 3 of a sorted list comes back to page 3 of that list", async () => {
  const server = await serve({ projects: 60 });
  const { page } = await open();
  const view = "/?state=all&sort=state&view=list&page=3";
  await page.goto(server.base + view);
  const rows = page.locator("tr.project-row");
  assert.equal(await rows.count(), 12);
  const first = rows.first();
  const name = await first.locator(".cell-name a").textContent();
  await Promise.all([page.waitForEvent("load"), first.locator(".favorite-toggle").click()]);

  const url = new URL(page.url());
  assert.equal(url.pathname, "/");
  assert.equal(url.searchParams.get("page"), "3");
  assert.equal(url.searchParams.get("sort"), "state");
  assert.equal(url.searchParams.get("view"), "list");
  assert.equal(await page.locator(".flash").textContent(), "Favorit aktualisiert");
  assert.equal(await page.locator("tr.project-row").count(), 12);
  const again = page.locator("tr.project-row", { has: page.locator(".cell-name a", { hasText: name }) });
  assert.equal(await again.locator(".favorite-toggle").textContent(), "★");
  assert.match(await page.locator(".pager").textContent(), /Seite 3 von 3/);

  // A second action from that page replaces the message instead of adding another.
  await Promise.all([page.waitForEvent("load"), again.locator(".favorite-toggle").click()]);
  assert.equal(new URL(page.url()).searchParams.getAll("flash").length, 1);
});

test("a rescan shows its progress and ends with its message", async () => {
  // A git that takes its time, in projects that look like repositories, makes the scan
  // last long enough to watch.
  const bin = mkdtempSync(join(tmpdir(), "orvane-e2e-bin-"));
  writeFileSync(join(bin, "git"), "#!/bin/sh\nsleep 0.4\nexit 1\n");
  chmodSync(join(bin, "git"), 0o755);
  const server = await serve({
    projects: 24,
    prepare: (dir, projects) => {
      for (const p of projects) mkdirSync(join(p.path, ".git"));
    },
    path: [bin],
  });
  const { page } = await open();
  await page.goto(server.base + "/?view=list");
  const button = page.locator(".rescan-form button");
  await button.click();
  await page.locator("#scan-progress[data-running]").waitFor({ timeout: 10000 });
  assert.match(await page.locator("#scan-progress").textContent(), /Scan läuft: (\d+ von 24 Projekten|Projektordner)/);
  assert.equal(await button.isDisabled(), true);
  await page.locator(".flash").waitFor({ timeout: 60000 });
  assert.equal(await page.locator(".flash").textContent(), "Scan abgeschlossen: 24 Projekte");
  assert.equal(new URL(page.url()).searchParams.get("view"), "list");
  assert.equal(await page.locator("#scan-progress[data-running]").count(), 0);
  rmSync(bin, { recursive: true, force: true });
});

test("an accessibility check finds nothing serious on any page", async () => {
  let long;
  const server = await serve({
    projects: 30,
    prepare: (dir) => {
      long = longProject(dir);
    },
  });
  assert.equal((await server.post("/collections/create", { name: "Kunden" })).status, 303);
  const pages = [
    "/",
    "/?view=list",
    "/?q=nichts-passt",
    `/projects/${long.id}`,
    `/projects/${long.id}/editor?file=README.md`,
    "/operations",
    "/operations/scanner/preview",
  ];
  const { page } = await open();
  const problems = [];
  for (const address of pages) {
    await page.goto(server.base + address);
    await page.waitForLoadState("networkidle");
    for (const finding of await seriousViolations(page)) problems.push(`${address}: ${finding}`);
  }
  assert.deepEqual(problems, []);
});

test("without a database a missing root is named inside the page, which works again once it is back", async () => {
  let missing;
  const server = await serve({
    projects: 3,
    database: false,
    roots: (dir, workspace) => {
      missing = join(dir, "archiv");
      return [
        { name: "work", path: workspace },
        { name: "archiv", path: missing },
      ];
    },
    ready: 500,
  });
  const problems = [];
  for (const [width, height] of [
    [1440, 900],
    [390, 844],
  ]) {
    const { page } = await open(width, height);
    for (const address of ["/?view=list", `/projects/${server.projects[0].id}`, "/operations"]) {
      const answer = await page.goto(server.base + address);
      assert.equal(answer.status(), 500, address);
      assert.equal(await page.locator("h1").textContent(), "Die Seite konnte nicht geladen werden");
      assert.match(await page.locator(".error-text").textContent(), /^open .*archiv/);
      assert.match(await page.locator(".missing-roots").textContent(), new RegExp(`archiv\\s+${missing}`));
      assert.equal(await page.locator(".config-file code").textContent(), server.config);
      assert.match(await page.locator(".error-panel").textContent(), /ohne Datenbank/);
      assert.equal(await sidewaysScroll(page), 0, `${address} scrolls sideways at ${width} px`);
      for (const finding of await seriousViolations(page)) problems.push(`${address} at ${width} px: ${finding}`);
    }
  }
  // The folder is back: trying again shows the page asked for.
  const { page } = await open();
  await page.goto(server.base + "/?view=list");
  mkdirSync(missing);
  const [answer] = await Promise.all([page.waitForNavigation(), page.getByRole("link", { name: "Erneut versuchen" }).click()]);
  assert.equal(answer.status(), 200);
  assert.equal(new URL(page.url()).searchParams.get("view"), "list");
  assert.equal(await page.locator("tr.project-row").count(), 3);
  assert.deepEqual(problems, []);
});

test("a file that is no backup is refused inside the page, with the way back to the import", async () => {
  const server = await serve({ projects: 3 });
  const problems = [];
  for (const [width, height] of [
    [1440, 900],
    [390, 844],
  ]) {
    const { page } = await open(width, height);
    await page.goto(server.base + "/operations");
    await page.locator("#backup-file").setInputFiles({ name: "notizen.json", mimeType: "application/json", buffer: Buffer.from("{kein json") });
    const [answer] = await Promise.all([page.waitForNavigation(), page.getByRole("button", { name: "Import prüfen" }).click()]);
    assert.equal(answer.status(), 400);
    assert.equal(await page.locator("h1").textContent(), "Backup nicht importiert");
    assert.equal(await page.locator(".error-text").textContent(), "unsupported or invalid backup");
    assert.match(await page.locator(".error-panel").textContent(), /Backup exportieren/);
    assert.equal(await sidewaysScroll(page), 0, `the refusal scrolls sideways at ${width} px`);
    for (const finding of await seriousViolations(page)) problems.push(`${width} px: ${finding}`);
    await Promise.all([page.waitForNavigation(), page.getByRole("link", { name: "← Zurück zu Operations" }).last().click()]);
    assert.equal(new URL(page.url()).pathname, "/operations");
    await page.locator("#backup-file").waitFor();
  }
  assert.deepEqual(problems, []);
});

// The README's pictures show the demo workspace (scripts/make-demo) as a new user sees
// it; the long names above stay the tests' business.
test("screenshots of the pages at desktop and phone width", async () => {
  let orbit;
  const server = await serve({
    projects: 0,
    prepare: (dir) => {
      execFileSync(resolve(here, "../scripts/make-demo"), [join(dir, "demo")], { stdio: "ignore" });
      orbit = projectID(join(dir, "demo", "work", "orbit-api"));
    },
    roots: (dir) => [
      { name: "Work", path: join(dir, "demo", "work") },
      { name: "Personal", path: join(dir, "demo", "personal") },
    ],
  });
  await server.post("/collections/create", { name: "Kunden" });
  // The README's pictures: ORVANE_SCREENSHOT_DIR=../docs/screenshots renews them.
  const shots = resolve(process.env.ORVANE_SCREENSHOT_DIR || resolve(here, "artifacts/screenshots"));
  mkdirSync(shots, { recursive: true });
  const pages = [
    ["dashboard-cards", "/"],
    ["dashboard-list", "/?view=list"],
    ["project", `/projects/${orbit}`],
    ["editor", `/projects/${orbit}/editor?path=README.md`],
    ["operations", "/operations"],
  ];
  for (const [width, height, suffix] of [
    [1440, 900, "1440"],
    [390, 844, "390"],
  ]) {
    const { page } = await open(width, height);
    for (const [name, address] of pages) {
      const answer = await page.goto(server.base + address);
      assert.equal(answer.status(), 200, address);
      await page.waitForLoadState("networkidle");
      // On a phone the projects start below the counters and filters: show them.
      if (width < 800 && name.startsWith("dashboard")) await page.evaluate(() => document.getElementById("project-list").scrollIntoView());
      await page.screenshot({ path: join(shots, `${name}-${suffix}.png`) });
    }
  }
});
