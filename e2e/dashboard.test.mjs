// The dashboard in a real browser: filters and paging with the saved filter, a
// favourite and its flash, collections from creation to removal, assignment by drag
// and drop, collapsed panels across reloads, the browser libraries served offline,
// search as the user types, sorting headers and counters that filter, the way back to
// the card or panel acted on, long texts, and an accessibility check.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { after, afterEach, before, beforeEach, test } from "node:test";
import { fileURLToPath } from "node:url";

import { seriousViolations } from "./lib/axe.mjs";
import { launchBrowser, openPage } from "./lib/browser.mjs";
import { startServer } from "./lib/server.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const SIZES = [
  [1440, 900],
  [390, 844],
];
// A commit subject and a description far longer than a card's three lines.
const LONG_SUBJECT = "Sehr langer Betreff einer Änderung ".repeat(18).slice(0, 600).trim();
const LONG_DESCRIPTION = "Eine Beschreibung, die nicht enden will ".repeat(13).slice(0, 500).trim();

// Makes three of the generated projects git repositories: svc-00 with the long
// subject, committed on 14 March 2024 and with uncommitted work; svc-01 committed
// later and clean; svc-02 committed earlier, with uncommitted work.
function makeRepositories(projects) {
  const commits = [
    [projects[0], LONG_SUBJECT, "2024-03-14T12:00:00Z", true],
    [projects[1], "Neuester Stand", "2024-05-01T08:00:00Z", false],
    [projects[2], "Alter Stand", "2023-01-01T08:00:00Z", true],
  ];
  for (const [project, subject, date, dirty] of commits) {
    const env = {
      ...process.env,
      GIT_CONFIG_NOSYSTEM: "1",
      GIT_CONFIG_GLOBAL: "/dev/null",
      GIT_AUTHOR_NAME: "Orvane",
      GIT_AUTHOR_EMAIL: "e2e@example.invalid",
      GIT_COMMITTER_NAME: "Orvane",
      GIT_COMMITTER_EMAIL: "e2e@example.invalid",
      GIT_AUTHOR_DATE: date,
      GIT_COMMITTER_DATE: date,
    };
    const git = (...args) => execFileSync("git", args, { cwd: project.path, env });
    git("init", "-q", "-b", "main");
    git("add", ".");
    git("commit", "-q", "-m", subject);
    if (dirty) writeFileSync(join(project.path, "work.txt"), "offen\n");
  }
}

let browserHandle;
let server;
let page;
let blocked;
let refused;
let context;

before(async () => {
  browserHandle = await launchBrowser();
});
after(async () => {
  await browserHandle?.close();
});
beforeEach(async () => {
  server = await startServer({ projects: 30, prepare: (dir, projects) => makeRepositories(projects) });
  ({ context, page, blocked, refused } = await openPage(browserHandle.browser));
});
afterEach(async () => {
  await context?.close();
  const status = await server?.stop();
  assert.equal(status, 0, `orvane serve ended with ${status}:\n${server.output()}`);
  assert.deepEqual(blocked, [], "requests left 127.0.0.1");
  assert.deepEqual(refused, [], "the page broke its own Content-Security-Policy");
});

// Runs an action that submits a form and waits until the answer's page has loaded;
// the address alone cannot tell, since it may carry a flash message already.
const submitting = async (action) => {
  await Promise.all([page.waitForEvent("load"), action()]);
};
const cards = () => page.locator("article.card");
const counter = (id) => page.locator(`#${id}`).textContent();
const flash = () => page.locator(".flash").textContent();
const panel = (name) => page.locator("section.panel", { has: page.locator("h2", { hasText: name }) });

test("search, state filter and paging, with the filter restored on a bare visit", async () => {
  for (const project of server.projects.slice(0, 2)) {
    const answer = await server.post("/projects/state", { id: project.id, state: "archived" });
    assert.equal(answer.status, 303);
  }
  await page.goto(server.base + "/");
  assert.equal(await counter("count-projects"), "28");
  assert.equal(await cards().count(), 24);
  await page.getByRole("link", { name: "Weiter →" }).click();
  await page.waitForURL(/page=2/);
  assert.equal(await cards().count(), 4);
  assert.match(await page.locator(".pager").textContent(), /Seite 2/);
  await page.getByRole("link", { name: "← Zurück" }).click();
  await page.waitForURL(/page=1/);

  await page.fill("#project-filters input[name=q]", "web-2");
  await page.selectOption("#project-filters select[name=state]", "all");
  await page.getByRole("button", { name: "Filtern" }).click();
  await page.waitForURL(/\?q=web-2&state=all&/);
  assert.equal(await counter("count-projects"), "10");
  assert.equal(await cards().count(), 10);

  await page.selectOption("#project-filters select[name=state]", "archived");
  await page.fill("#project-filters input[name=q]", "");
  await page.getByRole("button", { name: "Filtern" }).click();
  await page.waitForURL(/\?q=&state=archived&/);
  assert.equal(await counter("count-projects"), "2");

  // A bare visit returns to the saved filter.
  await page.goto(server.base + "/");
  await page.waitForURL(/state=archived/);
  assert.equal(await counter("count-projects"), "2");
  assert.equal(await page.inputValue("#project-filters select[name=state]"), "archived");
  // So does a bare visit to "/projects", the dashboard's other address.
  await page.goto(server.base + "/projects");
  await page.waitForURL(/\/\?.*state=archived/);
  assert.equal(new URL(page.url()).pathname, "/");
  assert.equal(await counter("count-projects"), "2");

  // Reset forgets it.
  await page.getByRole("button", { name: "Reset" }).click();
  await page.waitForURL(server.base + "/");
  assert.equal(await counter("count-projects"), "28");
  await page.goto(server.base + "/");
  assert.equal(new URL(page.url()).search, "");
});

test("a favourite toggled on a card comes back with its flash message", async () => {
  await page.goto(server.base + "/");
  const first = cards().first();
  await submitting(() => first.getByTitle("Favorit umschalten").click());
  assert.equal((await flash()).trim(), "Favorit aktualisiert");
  assert.match(await page.locator(".flash").getAttribute("class"), /flash-success/);
  assert.match(await cards().first().textContent(), /★ Favorit/);

  await page.check("#project-filters input[name=favorites]");
  await page.getByRole("button", { name: "Filtern" }).click();
  await page.waitForURL(/favorites=1/);
  assert.equal(await cards().count(), 1);
});

test("a collection is created, renamed, moved and deleted", async () => {
  page.on("dialog", (dialog) => dialog.accept());
  await page.goto(server.base + "/");
  await page.fill("input[name=name][placeholder='Neue Projektmappe']", "Kunden");
  await submitting(() => page.getByRole("button", { name: "Anlegen" }).click());
  assert.equal((await flash()).trim(), "Projektmappe angelegt");
  await page.fill("input[name=name][placeholder='Neue Projektmappe']", "Intern");
  await submitting(() => page.getByRole("button", { name: "Anlegen" }).click());

  const kunden = panel("Kunden");
  await kunden.getByRole("button", { name: "Bearbeiten" }).click();
  await kunden.locator(".edit-form input[name=name]").fill("Kundschaft");
  await kunden.locator(".edit-form input[name=color]").fill("#ff8800");
  await submitting(() => kunden.getByRole("button", { name: "Speichern" }).click());
  assert.equal((await flash()).trim(), "Projektmappe aktualisiert");
  assert.equal(await panel("Kundschaft").getAttribute("data-color"), "#ff8800");

  const headings = () => page.locator("section.panel h2").allTextContents();
  assert.deepEqual(await headings(), ["Kundschaft", "Intern", "Weitere Projekte"]);
  await submitting(() => panel("Kundschaft").getByTitle("Nach unten").click());
  assert.deepEqual(await headings(), ["Intern", "Kundschaft", "Weitere Projekte"]);

  await submitting(() => panel("Kundschaft").getByRole("button", { name: "Entfernen" }).click());
  assert.equal((await flash()).trim(), "Projektmappe entfernt; Projekte bleiben erhalten");
  assert.deepEqual(await headings(), ["Intern", "Weitere Projekte"]);
  assert.equal(await counter("count-projects"), "30");
});

test("dragging a card onto a panel assigns the project", async () => {
  await server.post("/collections/create", { name: "Kunden" });
  await page.goto(server.base + "/");
  const target = panel("Kunden");
  assert.match(await target.textContent(), /Projekte hierher ziehen/);
  const card = page.locator(`article.card[data-project-id="${server.projects[3].id}"]`);
  await submitting(() => card.dragTo(target.locator(".panel-head")));
  assert.equal((await flash()).trim(), "Projektzuordnung aktualisiert");
  const moved = panel("Kunden").locator(`article.card[data-project-id="${server.projects[3].id}"]`);
  assert.equal(await moved.count(), 1);
  assert.match(await panel("Kunden").locator(".panel-count").textContent(), /^1 Projekte$/);

  // Dropping it on "Weitere Projekte" takes it out again.
  await submitting(() => moved.dragTo(panel("Weitere Projekte").locator(".panel-head")));
  assert.match(await panel("Kunden").locator(".panel-count").textContent(), /^0 Projekte$/);
});

test("a collapsed panel stays collapsed after a reload", async () => {
  await server.post("/collections/create", { name: "Kunden" });
  await page.goto(server.base + "/");
  const others = panel("Weitere Projekte");
  await others.getByTitle("Ein-/ausklappen").click();
  assert.match(await others.getAttribute("class"), /collapsed/);
  assert.equal(await others.locator("article.card").first().isVisible(), false);
  await page.reload();
  assert.match(await panel("Weitere Projekte").getAttribute("class"), /collapsed/);
  assert.doesNotMatch(await panel("Kunden").getAttribute("class"), /collapsed/);
  const stored = await page.evaluate(() => localStorage.getItem("orvane-collapsed"));
  assert.deepEqual(JSON.parse(stored), ["0"]);
  await panel("Weitere Projekte").getByTitle("Ein-/ausklappen").click();
  await page.reload();
  assert.doesNotMatch(await panel("Weitere Projekte").getAttribute("class"), /collapsed/);
});

test("the browser libraries load from the server with the network cut off", async () => {
  await page.goto(server.base + "/");
  const base = "/assets/codemirror@5.65.21";
  const loaded = await page.evaluate(async (cm) => {
    const add = (tag, attrs) =>
      new Promise((resolveLoad, reject) => {
        const el = document.createElement(tag);
        Object.assign(el, attrs);
        el.onload = resolveLoad;
        el.onerror = () => reject(new Error("failed: " + (attrs.src || attrs.href)));
        document.head.appendChild(el);
      });
    await add("script", { src: "/assets/htmx.org@1.9.12/htmx.min.js" });
    await add("link", { rel: "stylesheet", href: cm + "/lib/codemirror.css" });
    await add("link", { rel: "stylesheet", href: cm + "/theme/material-darker.css" });
    await add("script", { src: cm + "/lib/codemirror.js" });
    await add("script", { src: cm + "/mode/meta.js" });
    for (const mode of ["go", "javascript", "python", "yaml", "markdown"]) {
      await add("script", { src: `${cm}/mode/${mode}/${mode}.js` });
    }
    const host = document.createElement("div");
    document.body.appendChild(host);
    const editor = window.CodeMirror(host, { value: "package main\n", mode: "go", theme: "material-darker" });
    return {
      htmx: window.htmx.version,
      modes: Object.keys(window.CodeMirror.modes).sort(),
      theme: editor.getWrapperElement().className.includes("cm-s-material-darker"),
    };
  }, base);
  assert.equal(loaded.htmx, "1.9.12");
  for (const mode of ["go", "javascript", "python", "yaml", "markdown"]) assert.ok(loaded.modes.includes(mode), mode);
  assert.ok(loaded.theme);
});

test("screenshot of the dashboard", async () => {
  await server.post("/collections/create", { name: "Kunden" });
  await server.post("/collections/create", { name: "Interne Tools" });
  await server.post("/collections/assign", { project_id: server.projects[0].id, collection_id: "1" });
  await server.post("/collections/assign", { project_id: server.projects[1].id, collection_id: "1" });
  await server.post("/collections/assign", { project_id: server.projects[2].id, collection_id: "2" });
  await server.post("/projects/favorite", { id: server.projects[1].id, favorite: "1" });
  await server.post("/projects/state", { id: server.projects[2].id, state: "paused" });
  await page.goto(server.base + "/");
  const path = process.env.ORVANE_SCREENSHOT || resolve(here, "artifacts/dashboard.png");
  mkdirSync(dirname(path), { recursive: true });
  await page.screenshot({ path, fullPage: false });
});

// The counter's number as shown.
const waitForCount = (expected) =>
  page.waitForFunction((n) => document.getElementById("count-projects").textContent === n, String(expected));
// Marks the loaded document; a later check tells whether the browser loaded another.
const markDocument = () => page.evaluate(() => (window.orvaneSameDocument = true));
const sameDocument = () => page.evaluate(() => window.orvaneSameDocument === true);
// How far the element's box lies inside the window: true when its top is visible.
const inView = (locator) =>
  locator.evaluate((el) => {
    const box = el.getBoundingClientRect();
    return box.top >= 0 && box.top < window.innerHeight;
  });

test("the search applies while typing, and the address keeps it for reload and back", async () => {
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    await page.goto(server.base + "/?q=");
    await markDocument();
    const search = page.locator("#filter-q");
    await search.click();
    await page.keyboard.type("web-2", { delay: 30 });
    await page.waitForURL(/\?q=web-2&state=&sort=&view=cards$/);
    await waitForCount(10);
    assert.equal(await cards().count(), 10);
    assert.ok(await sameDocument(), "the page was loaded again");
    assert.equal(await page.evaluate(() => document.activeElement.id), "filter-q");
    assert.equal(await search.inputValue(), "web-2");
    assert.equal((await page.locator("#filter-status").textContent()).trim(), "10 Projekte gefunden");

    // Typing on narrows further; deleting widens again.
    await page.keyboard.type("5");
    await waitForCount(1);
    await page.keyboard.press("Backspace");
    await waitForCount(10);
    assert.equal(await search.inputValue(), "web-2");

    await page.reload();
    assert.equal(await cards().count(), 10);
    assert.equal(await page.inputValue("#filter-q"), "web-2");

    await page.locator("article.card h3 a").first().click();
    await page.waitForURL(/\/projects\/[0-9a-f]{40}$/);
    await page.goBack();
    await waitForCount(10);
    assert.equal(await page.inputValue("#filter-q"), "web-2");
  }
});

test("view, state, sort and the switches apply on change; the Filtern button stays", async () => {
  await server.post("/projects/state", { id: server.projects[5].id, state: "paused" });
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    await page.goto(server.base + "/?q=");
    await markDocument();
    await page.selectOption("#project-filters select[name=view]", "list");
    await page.waitForSelector("main.list-view tr.project-row");
    assert.match(page.url(), /view=list/);
    await page.selectOption("#project-filters select[name=state]", "paused");
    await waitForCount(1);
    await page.selectOption("#project-filters select[name=state]", "");
    await waitForCount(30);
    await page.check("#project-filters input[name=dirty]");
    await waitForCount(2);
    await page.uncheck("#project-filters input[name=dirty]");
    await waitForCount(30);
    await page.selectOption("#project-filters select[name=sort]", "commit");
    await page.waitForURL(/sort=commit/);
    assert.equal(await page.locator("tr.project-row .cell-name a").first().textContent(), "svc-01");
    assert.ok(await sameDocument(), "the page was loaded again");
    assert.equal(await page.getByRole("button", { name: "Filtern" }).count(), 1);
  }
});

test("the list view's column headers sort, and the counters lead to their filter", async () => {
  await server.post("/projects/state", { id: server.projects[3].id, state: "paused" });
  await server.post("/projects/state", { id: server.projects[4].id, state: "experimental" });
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    await page.goto(server.base + "/?q=svc-0&view=list&state=all");
    await markDocument();
    const header = (name) =>
      page.locator(".project-table").first().locator("th").filter({ hasText: new RegExp("^" + name) });
    if (width >= 1100) {
      assert.equal(await header("Name").getAttribute("aria-sort"), "ascending");
      await header("Status").locator("a").click();
      await page.waitForURL(/sort=state/);
      assert.equal(await header("Status").getAttribute("aria-sort"), "ascending");
      assert.equal(await header("Name").getAttribute("aria-sort"), null);
      // The focus stays on the header that was chosen.
      assert.equal(await page.evaluate(() => document.activeElement.getAttribute("data-sort")), "state");
      const states = (await page.locator("tr.project-row .cell-state").allTextContents()).map((t) => t.trim());
      assert.deepEqual(states.slice(-3), ["active", "experimental", "paused"]);
      await header("Letzter Commit").locator("a").click();
      await page.waitForURL(/sort=commit/);
      assert.equal(await header("Letzter Commit").getAttribute("aria-sort"), "descending");
      const names = await page.locator("tr.project-row .cell-name a").allTextContents();
      assert.deepEqual(names.slice(0, 3), ["svc-01", "svc-00", "svc-02"]);
      assert.equal(await page.inputValue("#project-filters select[name=sort]"), "commit");
    } else {
      // On a phone the rows stand as blocks without a header row: the sort select does it.
      assert.equal(await page.locator(".project-table thead").isVisible(), false);
    }

    await page.locator("a.counter-link", { hasText: "Dirty" }).click();
    await waitForCount(2);
    assert.match(page.url(), /dirty=1/);
    assert.ok(await page.isChecked("#project-filters input[name=dirty]"));
    await page.uncheck("#project-filters input[name=dirty]");
    await waitForCount(10);
    // These projects have README and TODO; two of them have uncommitted work.
    assert.equal(await counter("count-warnings"), "2");
    await page.locator("a.counter-link", { hasText: "Zu prüfen" }).click();
    await waitForCount(2);
    assert.match(page.url(), /warnings=1/);
    assert.ok(await page.isChecked("#project-filters input[name=warnings]"));
    assert.ok(await sameDocument(), "the page was loaded again");

    // Without script the counter is a plain link to the same view.
    const href = await page.locator("a.counter-link", { hasText: "Dirty" }).getAttribute("href");
    assert.match(href, /^\?page=1&q=svc-0&state=all&sort=[a-z]*&view=list&dirty=1&warnings=1$/);
  }
});

test("'/' goes to the search field, except while typing elsewhere", async () => {
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    await page.goto(server.base + "/");
    await page.locator("h1").click();
    await page.keyboard.press("/");
    assert.equal(await page.evaluate(() => document.activeElement.id), "filter-q");
    assert.equal(await page.inputValue("#filter-q"), "");
    await page.locator("#new-collection").click();
    await page.keyboard.type("a/b");
    assert.equal(await page.inputValue("#new-collection"), "a/b");
    assert.equal(await page.evaluate(() => document.activeElement.id), "new-collection");
    assert.equal(await page.getAttribute("#filter-q", "aria-keyshortcuts"), "/");
  }
});

test("an action comes back to the card or panel it was taken on", async () => {
  await server.post("/collections/create", { name: "Kunden" });
  await server.post("/collections/create", { name: "Intern" });
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    await page.goto(server.base + "/?q=&state=&sort=&view=cards");
    // The last card of the page, far below the top.
    const last = cards().last();
    const id = await last.getAttribute("data-project-id");
    await last.scrollIntoViewIfNeeded();
    await submitting(() => last.getByTitle("Favorit umschalten").click());
    assert.equal(new URL(page.url()).hash, "#p-" + id);
    const card = page.locator(`#p-${id}`);
    assert.ok(await inView(card), "the card is in view");
    assert.ok((await page.evaluate(() => window.scrollY)) > 300);
    assert.match(await card.textContent(), /★ Favorit/);
    // The message is shown at the foot of the window as well.
    assert.equal((await page.locator(".flash-toast.flash-success").textContent()).trim(), "Favorit aktualisiert");
    await server.post("/projects/favorite", { id, favorite: "0" });

    // Assigned to a collection: back at the card, now in that collection's panel.
    const other = cards().nth(20);
    const otherId = await other.getAttribute("data-project-id");
    await other.locator("select[name=collection_id]").selectOption({ label: "Intern" });
    await submitting(() => other.getByRole("button", { name: "Zuordnen" }).click());
    assert.equal(new URL(page.url()).hash, "#p-" + otherId);
    assert.equal(await panel("Intern").locator(`#p-${otherId}`).count(), 1);
    assert.ok(await inView(page.locator(`#p-${otherId}`)));
    await server.post("/collections/assign", { project_id: otherId, collection_id: "0" });

    // Moved down: back at the collection's panel.
    const intern = panel("Intern");
    const folder = await intern.getAttribute("id");
    await submitting(() => intern.getByTitle("Nach unten").click());
    assert.equal(new URL(page.url()).hash, "#" + folder);
    assert.ok(await inView(page.locator("#" + folder)));
    await submitting(() => panel("Intern").getByTitle("Nach oben").click());
  }
});

test("'← Alle Projekte' on a project page returns to the dashboard view it came from", async () => {
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    await page.goto(server.base + "/?page=2&q=&state=&sort=&view=list");
    await page.locator("tr.project-row .cell-name a").first().click();
    await page.waitForURL(/\/projects\/[0-9a-f]{40}$/);
    await page.getByRole("link", { name: "← Alle Projekte" }).click();
    await page.waitForURL(/\/\?page=2&q=&state=&sort=&view=list$/);
    assert.match(await page.locator(".pager").textContent(), /Seite 2/);

    // A view the search reached while typing is the one returned to, also after an
    // action on the project page.
    await page.locator("#filter-q").fill("web");
    await waitForCount(10);
    await page.locator("tr.project-row .cell-name a").first().click();
    await page.waitForURL(/\/projects\/[0-9a-f]{40}$/);
    await submitting(() => page.getByRole("button", { name: /^(Favorisieren|Favorit entfernen)$/ }).click());
    assert.equal(new URL(page.url()).hash, "#project-actions");
    await page.getByRole("link", { name: "← Alle Projekte" }).click();
    await page.waitForURL(/\/\?q=web&state=&sort=&view=list$/);
    assert.equal(await counter("count-projects"), "10");
    await page.evaluate(() => localStorage.clear());
  }
});

test("long texts keep to three lines, the list view cuts no control or date, badges suit a finger", async () => {
  const [repo] = server.projects;
  const saved = await server.post("/projects/metadata", {
    id: repo.id,
    description: LONG_DESCRIPTION,
    notes: "",
    labels: "",
  });
  assert.equal(saved.status, 303);
  await server.post("/collections/create", { name: "Kunden" });
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    await page.goto(server.base + "/?q=&state=&sort=&view=cards");
    const card = page.locator(`#p-${repo.id}`);
    for (const [selector, text] of [
      [".card-description", LONG_DESCRIPTION],
      [".commit-subject", LONG_SUBJECT],
    ]) {
      const box = card.locator(selector);
      const lines = () =>
        box.evaluate((el) => Math.round(el.getBoundingClientRect().height / parseFloat(getComputedStyle(el).lineHeight)));
      assert.equal(await lines(), 3, selector);
      assert.equal(await box.getAttribute("title"), text);
      assert.equal((await box.textContent()).trim(), text.trim());
      await box.focus();
      assert.ok((await lines()) > 3, `${selector} opens on focus`);
      await page.locator("h1").click();
      assert.equal(await lines(), 3, selector);
      await box.hover();
      assert.ok((await lines()) > 3, `${selector} opens on hover`);
      await page.mouse.move(0, 0);
    }

    await page.goto(server.base + "/?q=&state=&sort=&view=list");
    const cut = await page.evaluate(() => {
      const problems = [];
      const canvas = document.createElement("canvas").getContext("2d");
      const within = (el) => {
        const box = el.getBoundingClientRect();
        const cell = el.closest("td").getBoundingClientRect();
        return box.left >= cell.left - 0.5 && box.right <= cell.right + 0.5;
      };
      for (const select of document.querySelectorAll("tr.project-row select[name=collection_id]")) {
        const style = getComputedStyle(select);
        canvas.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
        const text = canvas.measureText(select.options[select.selectedIndex].text).width;
        const room = select.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) - 16;
        if (text > room || !within(select)) problems.push(`selector ${Math.round(text)} > ${Math.round(room)}`);
      }
      for (const time of document.querySelectorAll("tr.project-row .commit-time")) {
        if (time.scrollWidth > time.clientWidth || !within(time)) problems.push(`date ${time.textContent}`);
      }
      return problems;
    });
    assert.deepEqual(cut, []);
    assert.match(await page.locator(`#p-${repo.id} .commit-time`).textContent(), /^14\.03\.2024 · \d\d:\d\d$/);
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth), 0);

    if (width < 480) {
      for (const view of ["cards", "list"]) {
        await page.goto(server.base + `/?q=&state=&sort=&view=${view}`);
        const heights = await page.evaluate(() =>
          [...document.querySelectorAll("main .badge")].filter((b) => b.offsetParent).map((b) => b.getBoundingClientRect().height),
        );
        assert.ok(heights.length > 0);
        assert.ok(heights.every((h) => h >= 24), `badge heights ${heights}`);
      }
    }
  }
});

test("no serious or critical accessibility finding in card and list view, before and after a search", async () => {
  const problems = [];
  const check = async (label) => {
    for (const finding of await seriousViolations(page)) problems.push(`${label}: ${finding}`);
  };
  await server.post("/collections/create", { name: "Kunden" });
  await server.post("/collections/assign", { project_id: server.projects[0].id, collection_id: "1" });
  await server.post("/projects/metadata", { id: server.projects[0].id, description: LONG_DESCRIPTION, notes: "", labels: "" });
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    for (const view of ["cards", "list"]) {
      await page.goto(server.base + `/?q=&state=&sort=&view=${view}`);
      await check(`${width} ${view}`);
      await page.locator("#filter-q").fill("svc");
      await waitForCount(20);
      await check(`${width} ${view} after a search`);
    }
  }
  assert.deepEqual(problems, []);
});
