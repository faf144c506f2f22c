// The project page, its panels, the WebIDE and the download in a real browser: a README
// rendered, a branch switched, the TODO list saved, a file edited and saved with
// Ctrl+S, a protected file kept read-only, the leave-page question, and both archive
// formats unpacked.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, afterEach, before, beforeEach, test } from "node:test";

import { launchBrowser, openPage } from "./lib/browser.mjs";
import { startServer } from "./lib/server.mjs";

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
  server = await startServer({ projects: 3 });
  ({ context, page, blocked, refused } = await openPage(browserHandle.browser));
});
afterEach(async () => {
  await context?.close();
  const status = await server?.stop();
  assert.equal(status, 0, `orvane serve ended with ${status}:\n${server.output()}`);
  assert.deepEqual(blocked, [], "requests left 127.0.0.1");
  assert.deepEqual(refused, [], "the page broke its own Content-Security-Policy");
});

const submitting = async (action) => {
  await Promise.all([page.waitForEvent("load"), action()]);
};
const flash = () => page.locator(".flash").textContent();
const address = (project) => `${server.base}/projects/${project.id}`;

// git without the user's configuration, with a fixed identity.
function git(dir, ...args) {
  return execFileSync("git", args, {
    cwd: dir,
    env: {
      ...process.env,
      GIT_CONFIG_NOSYSTEM: "1",
      GIT_CONFIG_GLOBAL: "/dev/null",
      GIT_AUTHOR_NAME: "Test",
      GIT_AUTHOR_EMAIL: "test@example.com",
      GIT_COMMITTER_NAME: "Test",
      GIT_COMMITTER_EMAIL: "test@example.com",
    },
  }).toString();
}

test("the README renders with heading, list, code block and link", async () => {
  const project = server.projects[0];
  writeFileSync(
    join(project.path, "README.md"),
    "# Willkommen\n\n- erster Punkt\n- zweiter Punkt\n\n```\nmake run\n```\n\n[Doku](https://example.com/doku)\n",
  );
  await page.goto(address(project));
  const readme = page.locator(".readme");
  assert.equal(await readme.locator("h1").textContent(), "Willkommen");
  assert.equal(await readme.locator("li").count(), 2);
  assert.match(await readme.locator("pre code").textContent(), /make run/);
  // Links are shown as their text, never as a link that could carry a script.
  assert.equal(await readme.locator("a").count(), 0);
  assert.equal(await readme.locator("p").last().textContent(), "[Doku](https://example.com/doku)");
});

test("the git panel switches to another branch and the page then shows it", async () => {
  const project = server.projects[0];
  git(project.path, "init", "-q", "-b", "main");
  git(project.path, "add", "-A");
  git(project.path, "commit", "-q", "-m", "first");
  git(project.path, "branch", "feature");
  assert.equal((await server.post("/projects/rescan", {})).status, 303);

  await page.goto(address(project));
  const panel = page.locator("#git-panel");
  await panel.getByText("Aktiv: main").waitFor();
  await panel.locator('select[name="branch"]').selectOption("feature");
  await submitting(() => panel.getByRole("button", { name: "Wechseln" }).click());
  assert.equal(await flash(), "Branch-Aktion erfolgreich: feature");
  await page.locator("#git-panel").getByText("Aktiv: feature").waitFor();
  assert.match(await page.locator(".badge-git").textContent(), /Git · feature/);
  assert.equal(git(project.path, "branch", "--show-current").trim(), "feature");
});

test("the TODO panel saves and the dashboard no longer misses the TODO file", async () => {
  const project = server.projects.find((p) => p.name.startsWith("web-"));
  const missing = () => page.locator(`a[href="/projects/${project.id}"]`, { hasText: "TODO fehlt" }).count();
  await page.goto(server.base + "/");
  assert.equal(await missing(), 1);

  await page.goto(address(project));
  const area = page.locator('#todo-panel textarea[name="body"]');
  await area.waitFor();
  await area.fill("# TODO\n\n- testen\n");
  await submitting(() => page.getByRole("button", { name: "TODO speichern" }).click());
  assert.equal(await flash(), "TODO gespeichert");
  // A plain form: the browser sends the text area's line ends as CR LF.
  assert.equal(readFileSync(join(project.path, ".orvane", "todo.md"), "utf8").replace(/\r\n/g, "\n"), "# TODO\n\n- testen\n");

  await page.goto(server.base + "/");
  assert.equal(await missing(), 0);
});

test("a file is edited and saved with Ctrl+S", async () => {
  const project = server.projects[0];
  await page.goto(`${address(project)}/editor?path=go.mod`);
  const editor = page.locator(".CodeMirror");
  await editor.waitFor();
  await editor.click();
  await page.keyboard.press("Control+End");
  await page.keyboard.type("// edited\n");
  assert.equal(await page.locator("#editor-state").textContent(), "● Ungespeichert");
  await submitting(() => page.keyboard.press("Control+s"));
  assert.equal(await flash(), "Datei gespeichert");
  assert.equal(readFileSync(join(project.path, "go.mod"), "utf8"), `module example.com/${project.name}\n// edited\n`);
  assert.equal(await page.locator("#editor-state").textContent(), "");
});

test("a file with CR LF line ends keeps them when saved", async () => {
  const project = server.projects[0];
  writeFileSync(join(project.path, "win.txt"), "eins\r\nzwei\r\n");
  await page.goto(`${address(project)}/editor?path=win.txt`);
  await page.locator(".CodeMirror").click();
  await page.keyboard.press("Control+End");
  await page.keyboard.type("drei");
  await submitting(() => page.getByRole("button", { name: "Speichern · Ctrl+S" }).click());
  assert.equal(await flash(), "Datei gespeichert");
  assert.equal(readFileSync(join(project.path, "win.txt"), "utf8"), "eins\r\nzwei\r\ndrei");
});

test("a protected file opens read-only with its save button disabled", async () => {
  const project = server.projects[0];
  writeFileSync(join(project.path, ".env"), "SECRET=1\n");
  await page.goto(`${address(project)}/editor?path=.env`);
  await page.locator(".CodeMirror").waitFor();
  assert.equal(await page.locator("#editor-save").isDisabled(), true);
  assert.match(await page.locator("#editor-state").textContent(), /Schreibgeschützt/);
  await page.locator(".CodeMirror").click();
  await page.keyboard.type("changed");
  await page.keyboard.press("Control+s");
  assert.equal(readFileSync(join(project.path, ".env"), "utf8"), "SECRET=1\n");
});

test("leaving with unsaved changes asks first", async () => {
  const project = server.projects[0];
  await page.goto(`${address(project)}/editor?path=README.md`);
  await page.locator(".CodeMirror").click();
  await page.keyboard.type("x");
  let asked = false;
  page.once("dialog", async (dialog) => {
    asked = dialog.type() === "beforeunload";
    await dialog.dismiss();
  });
  await page.getByRole("link", { name: "← Projektübersicht" }).click();
  await page.waitForTimeout(500);
  assert.equal(asked, true);
  assert.match(page.url(), /\/editor\?path=README\.md$/);
});

test("ZIP and TAR.GZ downloads unpack to the project's files", async () => {
  const project = server.projects[0];
  writeFileSync(join(project.path, "data.txt"), "inhalt\n");
  await page.goto(address(project));
  for (const [label, unpack] of [
    ["ZIP laden", (file, dir) => execFileSync("unzip", ["-q", file, "-d", dir])],
    ["TAR.GZ laden", (file, dir) => execFileSync("tar", ["xzf", file, "-C", dir])],
  ]) {
    const [download] = await Promise.all([page.waitForEvent("download"), page.getByRole("link", { name: label }).click()]);
    assert.equal(await download.failure(), null, label);
    const dir = mkdtempSync(join(tmpdir(), "orvane-unpacked-"));
    try {
      unpack(await download.path(), dir);
      const top = join(dir, project.name);
      assert.deepEqual(readdirSync(top).sort(), readdirSync(project.path).sort(), label);
      assert.equal(readFileSync(join(top, "data.txt"), "utf8"), "inhalt\n", label);
      assert.equal(readFileSync(join(top, "go.mod"), "utf8"), readFileSync(join(project.path, "go.mod"), "utf8"));
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }
});
