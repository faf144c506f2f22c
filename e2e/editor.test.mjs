// The file tree and the WebIDE as people use them, at desktop and phone width: a
// repository with thousands of loose objects still shows its own files, folders load
// when opened, a file is found by name with Ctrl+P, the project page's files open in the
// editor, the editor fits a phone, the keyboard can leave the code editor, and an
// accessibility check finds nothing serious with a file open.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, afterEach, before, test } from "node:test";

import { seriousViolations } from "./lib/axe.mjs";
import { launchBrowser, openPage } from "./lib/browser.mjs";
import { git } from "./lib/git.mjs";
import { startServer } from "./lib/server.mjs";


const SIZES = [
  [1440, 900],
  [390, 844],
];
const LOOSE_FILES = 5000;

let browserHandle;
let server;
let repo;
const contexts = [];

// A repository whose .git holds thousands of loose objects, with its own files beside
// it: a README, a source folder, a data folder too large for one listing, and a long
// line that the editor must scroll inside its own box.
function bigRepository(project) {
  const dir = project.path;
  mkdirSync(join(dir, "src", "app"), { recursive: true });
  writeFileSync(join(dir, "src", "app", "main.go"), "package main\n\nfunc main() {\n" + "\t// " + "x".repeat(300) + "\n}\n");
  writeFileSync(join(dir, "src", "util.go"), "package main\n");
  mkdirSync(join(dir, "data"));
  for (let i = 0; i < LOOSE_FILES; i++) writeFileSync(join(dir, "data", `record-${10000 + i}.json`), `{"n": ${i}}\n`);
  git(dir, "init", "-q", "-b", "main");
  git(dir, "add", ".");
  git(dir, "commit", "-q", "-m", "many files");
  return project;
}

before(async () => {
  browserHandle = await launchBrowser();
  server = await startServer({
    projects: 3,
    prepare: (dir, projects) => {
      repo = bigRepository(projects[0]);
    },
  });
});
after(async () => {
  await browserHandle?.close();
  const status = await server?.stop();
  assert.equal(status, 0, `orvane serve ended with ${status}:\n${server?.output()}`);
});
afterEach(async () => {
  for (const opened of contexts.splice(0)) {
    await opened.context.close();
    assert.deepEqual(opened.blocked, [], "requests left 127.0.0.1");
    assert.deepEqual(opened.refused, [], "the page broke its own Content-Security-Policy");
  }
});

async function open(width, height) {
  const opened = await openPage(browserHandle.browser);
  contexts.push(opened);
  await opened.page.setViewportSize({ width, height });
  return opened.page;
}

const editor = () => `${server.base}/projects/${repo.id}/editor`;
const sidewaysScroll = (page) =>
  page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
const sidebarTree = (page) => page.locator(".editor-sidebar .file-tree");
// A tree row: the folder's summary or the file's link, by its text.
const row = (scope, name) => scope.locator(`:is(summary, a)`, { hasText: new RegExp(`^${name.replace(/\./g, "\\.")}$`) });

for (const [width, height] of SIZES) {
  test(`the tree of a repository with thousands of loose objects shows its own files (${width} px)`, async () => {
    const page = await open(width, height);
    await page.goto(editor());
    const tree = sidebarTree(page);
    await row(tree, "README.md").waitFor();
    assert.equal(await row(tree, "src/").count(), 1);
    assert.equal(await tree.getByText(".git", { exact: false }).count(), 0);
    // Folders are closed until opened; opening one loads its entries.
    assert.equal(await row(tree, "util.go").count(), 0);
    await row(tree, "src/").click();
    await row(tree, "util.go").waitFor();
    await row(tree, "app/").click();
    await row(tree, "main.go").click();
    await page.waitForURL(/editor\?path=src%2Fapp%2Fmain\.go$/);
    await page.locator(".CodeMirror").waitFor();
    // The open file is marked, with the folders on its way open.
    const current = page.locator('.editor-sidebar [aria-current="page"]');
    assert.equal(await current.textContent(), "main.go");
    assert.equal(await current.isVisible(), true);

    // A folder too large for one listing says so and how to find the rest.
    await row(tree, "data/").click();
    const note = tree.locator(".tree-note", { hasText: "Nur die ersten 2000 von 5000 Einträgen" });
    await note.waitFor();
    assert.match(await note.textContent(), /Dateisuche \(Strg\+P\)/);
    // Tree rows are tall enough to hit with a finger.
    for (const name of ["src/", "util.go", "README.md"]) {
      const box = await row(tree, name).first().boundingBox();
      assert.ok(box.height >= 24, `${name} is ${box.height} px tall`);
    }
  });

  test(`Ctrl+P finds a file anywhere in the project and Enter opens it (${width} px)`, async () => {
    const page = await open(width, height);
    await page.goto(`${editor()}?path=README.md`);
    await page.locator(".CodeMirror").click();
    await page.keyboard.press("Control+p");
    const field = page.locator("#editor-filter");
    assert.equal(await page.evaluate(() => document.activeElement.id), "editor-filter");
    // Beyond the tree's listing limit, found on the server.
    await field.fill("record-14999");
    const hits = page.locator("#editor-filter ~ .file-search .file-search-hits a");
    await hits.first().waitFor();
    assert.equal(await hits.count(), 1);
    assert.match(await page.locator(".file-search-summary").textContent(), /^1 Treffer$/);
    await page.keyboard.press("Enter");
    await page.waitForURL(/path=data%2Frecord-14999\.json$/);
    await page.locator(".CodeMirror").waitFor();

    await page.locator("#editor-filter").fill("readme");
    await page.locator(".file-search-hits a", { hasText: "README.md" }).waitFor();
    await page.locator("#editor-filter").fill("nichts-dergleichen");
    await page.locator(".file-search-summary", { hasText: "Keine Datei gefunden." }).waitFor();
  });

  test(`the project page's files open in the editor (${width} px)`, async () => {
    const page = await open(width, height);
    await page.goto(`${server.base}/projects/${repo.id}`);
    const panel = page.locator("#files-panel");
    await row(panel, "README.md").waitFor();
    assert.equal(await panel.getByText(".git", { exact: false }).count(), 0);
    await row(panel, "src/").click();
    await row(panel, "util.go").click();
    await page.waitForURL(/editor\?path=src%2Futil\.go$/);
    await page.locator(".CodeMirror").waitFor();
    assert.equal(await page.locator('.editor-sidebar [aria-current="page"]').textContent(), "util.go");

    await page.goto(`${server.base}/projects/${repo.id}`);
    await page.locator("#files-panel .file-find").waitFor();
    await page.keyboard.press("Control+p");
    await page.keyboard.type("main.go");
    await page.locator("#files-panel .file-search-hits a").first().waitFor();
    await page.keyboard.press("Enter");
    await page.waitForURL(/editor\?path=src%2Fapp%2Fmain\.go$/);
  });

  test(`the editor fits the window and the keyboard can leave it (${width} px)`, async () => {
    const page = await open(width, height);
    await page.goto(`${editor()}?path=src%2Fapp%2Fmain.go`);
    await page.locator(".CodeMirror").waitFor();
    await page.waitForLoadState("networkidle");
    assert.equal(await sidewaysScroll(page), 0, "the editor scrolls sideways");
    // The save button can be reached and lies inside the window's width.
    const save = page.locator("#editor-save");
    await save.scrollIntoViewIfNeeded();
    const box = await save.boundingBox();
    assert.ok(box.x >= 0 && box.x + box.width <= width, `save button at ${box.x}..${box.x + box.width}`);
    // The create button shows a plain "+", which every font has.
    assert.equal(await page.locator(".editor-add").innerText(), "+");
    assert.equal(await page.locator(".editor-add").getAttribute("aria-label"), "Anlegen");

    // The skip link comes first and leads past the tree.
    await page.keyboard.press("Tab");
    assert.equal(await page.evaluate(() => document.activeElement.textContent), "Zum Editor springen");
    await page.keyboard.press("Enter");
    assert.equal(await page.evaluate(() => document.activeElement.id), "editor-main");

    // Tab indents inside the code editor; Esc and then Tab (or Shift+Tab) moves on.
    const inEditor = () => page.evaluate(() => Boolean(document.activeElement.closest(".CodeMirror")));
    await page.locator(".CodeMirror-line").first().click();
    await page.keyboard.press("Home");
    await page.keyboard.press("Tab");
    assert.equal(await inEditor(), true);
    assert.match(await page.locator("#editor-state").textContent(), /Ungespeichert/);
    await page.keyboard.press("Escape");
    await page.keyboard.press("Shift+Tab");
    assert.equal(await inEditor(), false);
    assert.equal(await page.evaluate(() => document.activeElement.id), "editor-save");
    await page.locator(".CodeMirror-line").first().click();
    await page.keyboard.press("Escape");
    await page.keyboard.press("Tab");
    assert.equal(await inEditor(), false);
    // The page says how, and the field says where to read it.
    assert.match(await page.locator("#editor-keys").textContent(), /Esc und danach Tab verlässt den Editor/);
    const input = page.locator('.CodeMirror [role="textbox"]');
    assert.equal(await input.getAttribute("aria-describedby"), "editor-keys");
    assert.equal(await input.getAttribute("aria-label"), "Inhalt von src/app/main.go");
  });

  test(`an accessibility check finds nothing serious in the editor with a file open (${width} px)`, async () => {
    const page = await open(width, height);
    const problems = [];
    for (const address of [`${editor()}?path=src%2Fapp%2Fmain.go`, editor()]) {
      await page.goto(address);
      await page.waitForLoadState("networkidle");
      // An opened folder and a search's matches are part of the page too.
      await row(sidebarTree(page), "data/").click();
      await sidebarTree(page).locator(".tree-note", { hasText: "Nur die ersten" }).waitFor();
      await page.locator("#editor-filter").fill("main");
      await page.locator(".file-search-hits a").first().waitFor();
      for (const finding of await seriousViolations(page)) problems.push(`${address}: ${finding}`);
    }
    assert.deepEqual(problems, []);
  });
}

test("the editor with a file open does not scroll sideways at 360 px", async () => {
  const page = await open(360, 740);
  await page.goto(`${editor()}?path=src%2Fapp%2Fmain.go`);
  await page.locator(".CodeMirror").waitFor();
  await page.waitForLoadState("networkidle");
  assert.equal(await sidewaysScroll(page), 0);
  const save = await page.locator("#editor-save").boundingBox();
  assert.ok(save.x + save.width <= 360, `save button ends at ${save.x + save.width}`);
});
