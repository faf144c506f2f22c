// Open pages follow the catalogue: a change made in a repository outside the browser
// (a file edited, a branch made) shows on the open dashboard and project page within
// seconds, in place, without a reload, while the user's focus, scroll position and a
// half-filled form stay as they were.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, afterEach, before, beforeEach, test } from "node:test";

import { seriousViolations } from "./lib/axe.mjs";
import { launchBrowser, openPage } from "./lib/browser.mjs";
import { git } from "./lib/git.mjs";
import { startServer } from "./lib/server.mjs";

// A second between checks, a short quiet period for the watcher, and a slow machine.
const FOLLOW_MS = 8000;

let browserHandle;
let server;
let page;
let blocked;
let refused;
let context;
let repo;

before(async () => {
  browserHandle = await launchBrowser();
});
after(async () => {
  await browserHandle?.close();
});
beforeEach(async () => {
  server = await startServer({
    projects: 40,
    prepare: (dir, projects) => {
      repo = projects[0];
      git(repo.path, "init", "-q", "-b", "main");
      git(repo.path, "add", "-A");
      git(repo.path, "commit", "-q", "-m", "first");
    },
  });
  ({ context, page, blocked, refused } = await openPage(browserHandle.browser));
});
afterEach(async () => {
  await context?.close();
  const status = await server?.stop();
  assert.equal(status, 0, `orvane serve ended with ${status}:\n${server.output()}`);
  assert.deepEqual(blocked, [], "requests left 127.0.0.1");
  assert.deepEqual(refused, [], "the page broke its own Content-Security-Policy");
});

// Counts the page's own loads, so that a test can tell an update in place from a reload.
function countLoads() {
  let loads = 0;
  page.on("load", () => loads++);
  return () => loads;
}

for (const viewport of [
  { width: 1440, height: 900 },
  { width: 390, height: 844 },
]) {
  test(`the dashboard shows a repository's new change in place (${viewport.width}px)`, async () => {
    await page.setViewportSize(viewport);
    await page.goto(server.base + "/");
    const loads = countLoads();
    assert.equal(await page.locator("#count-dirty").textContent(), "0");

    // The user is halfway through naming a collection, scrolled down a little.
    await page.locator("#new-collection").fill("Halb fertig");
    await page.locator("#new-collection").focus();
    await page.evaluate(() => window.scrollTo(0, 120));
    // What the user looks at stays where it is on the screen (the browser's scroll
    // anchoring moves scrollY by what grew above it).
    const onScreen = () => page.evaluate(() => document.getElementById("new-collection").getBoundingClientRect().top);
    const before = await onScreen();

    writeFileSync(join(repo.path, "notes.txt"), "not committed yet\n");
    await page.waitForFunction(() => document.getElementById("count-dirty").textContent === "1", null, {
      timeout: FOLLOW_MS,
    });

    assert.equal(loads(), 0, "the page was reloaded instead of updated in place");
    assert.equal(await page.locator("#new-collection").inputValue(), "Halb fertig");
    assert.equal(await page.evaluate(() => document.activeElement.id), "new-collection");
    const moved = Math.abs((await onScreen()) - before);
    assert.ok(moved < 1, `the focused field moved ${moved} px on the screen`);
    assert.deepEqual(await seriousViolations(page), []);
  });
}

test("a project page follows a new branch and commit, and keeps a half-written note", async () => {
  await page.goto(`${server.base}/projects/${repo.id}`);
  const loads = countLoads();
  const notes = page.locator('textarea[name="notes"]');
  await notes.fill("noch nicht gespeichert");

  git(repo.path, "checkout", "-q", "-b", "feature/live");
  writeFileSync(join(repo.path, "extra.md"), "more\n");
  git(repo.path, "add", "extra.md");
  git(repo.path, "commit", "-q", "-m", "second");
  await page.waitForFunction(
    () => document.querySelector(".project-header .badge-git")?.textContent.includes("feature/live"),
    null,
    { timeout: FOLLOW_MS },
  );
  // The git panel, which loads on its own, follows too.
  await page.waitForFunction(() => document.getElementById("git-panel").textContent.includes("second"), null, {
    timeout: FOLLOW_MS,
  });

  assert.equal(loads(), 0, "the page was reloaded instead of updated in place");
  assert.equal(await notes.inputValue(), "noch nicht gespeichert");
});

test("while nothing changes, a check costs a few bytes", async () => {
  const answers = [];
  page.on("response", async (response) => {
    if (response.url().endsWith("/live/version")) answers.push((await response.body()).length);
  });
  await page.goto(server.base + "/");
  await page.waitForTimeout(4500);
  assert.ok(answers.length >= 2, `expected at least two checks, saw ${answers.length}`);
  for (const size of answers) assert.ok(size < 24, `a check answered ${size} bytes`);
});

test("the operations page follows a repository that becomes dirty, and keeps the TODO filter being typed", async () => {
  await page.goto(server.base + "/operations");
  const loads = countLoads();
  const gitCenter = page.locator("#git-center");
  assert.match(await gitCenter.textContent(), /clean/);
  const filter = page.locator("#todo-board input[type=search], #todo-board input[type=text]").first();
  const typing = (await filter.count()) > 0;
  if (typing) {
    await filter.fill("first");
    await filter.focus();
  }

  writeFileSync(join(repo.path, "scratch.txt"), "unsaved idea\n");
  await page.waitForFunction(() => document.querySelector("#git-center .pill-warn") !== null, null, {
    timeout: FOLLOW_MS,
  });

  assert.equal(loads(), 0, "the page was reloaded instead of updated in place");
  if (typing) assert.equal(await filter.inputValue(), "first");
  assert.deepEqual(await seriousViolations(page), []);
});
