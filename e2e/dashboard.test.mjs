// The dashboard in a real browser: filters and paging with the saved filter, a
// favourite and its flash, collections from creation to removal, assignment by drag
// and drop, collapsed panels across reloads, and the browser libraries served offline.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { after, afterEach, before, beforeEach, test } from "node:test";
import { fileURLToPath } from "node:url";

import { launchBrowser, openPage } from "./lib/browser.mjs";
import { startServer } from "./lib/server.mjs";

const here = dirname(fileURLToPath(import.meta.url));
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
  server = await startServer({ projects: 30 });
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
  await page.waitForURL(/q=web-2/);
  assert.equal(await counter("count-projects"), "10");
  assert.equal(await cards().count(), 10);

  await page.selectOption("#project-filters select[name=state]", "archived");
  await page.fill("#project-filters input[name=q]", "");
  await page.getByRole("button", { name: "Filtern" }).click();
  await page.waitForURL(/state=archived/);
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
