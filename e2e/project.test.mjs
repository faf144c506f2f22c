// The project page, its panels, the WebIDE and the download in a real browser: a README
// rendered, a branch switched, the TODO list saved, a file edited and saved with
// Ctrl+S, a protected file kept read-only, the leave-page question, and both archive
// formats unpacked. The page reads in order (state, TODO and git before a long README,
// which is folded) and keeps long words inside their boxes on a desktop and a phone.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, afterEach, before, beforeEach, test } from "node:test";

import { seriousViolations } from "./lib/axe.mjs";
import { launchBrowser, openPage } from "./lib/browser.mjs";
import { git } from "./lib/git.mjs";
import { startServer } from "./lib/server.mjs";

// A desktop and a phone.
const VIEWPORTS = [
  { width: 1440, height: 900 },
  { width: 390, height: 844 },
];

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

// Where an element starts on the page and how tall it is, in CSS pixels.
const box = (selector) =>
  page.locator(selector).first().evaluate((element) => {
    const rect = element.getBoundingClientRect();
    return { top: rect.top + window.scrollY, bottom: rect.bottom + window.scrollY, right: rect.right, height: rect.height };
  });
// Horizontal overflow of the document, in pixels (0 when nothing sticks out).
const sidewaysScroll = () => page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
const longReadme = () =>
  `# Handbuch\n\n${Array.from({ length: 200 }, (_, i) => `- Abschnitt ${i + 1}`).join("\n")}\n\nLetzte Zeile\n`;
const loaded = async () => {
  await page.locator("#todo-panel textarea").waitFor();
  await page.locator("#git-panel section").first().waitFor();
};

test("state, TODO and git come before a long README, which opens whole and folds again", async () => {
  const project = server.projects[0];
  writeFileSync(join(project.path, "README.md"), longReadme());
  for (const viewport of VIEWPORTS) {
    const at = `at ${viewport.width} px`;
    await page.setViewportSize(viewport);
    await page.goto(address(project));
    await loaded();
    const order = [];
    for (const selector of ["#health-details", "#todo", "#git-panel", "#readme", "#information"]) {
      order.push((await box(selector)).top);
    }
    assert.deepEqual([...order].sort((a, b) => a - b), order, `sections out of order ${at}`);
    // The TODO list starts on the first screen.
    assert.ok((await box("#todo-panel")).top < viewport.height, `TODO starts at ${(await box("#todo-panel")).top} ${at}`);

    // Folded: the beginning shows, the last line lies below the fold.
    const summary = page.locator("#readme summary");
    assert.equal(await summary.innerText(), "Ganze README anzeigen");
    const folded = await box("#readme .readme");
    assert.ok(folded.height < viewport.height, `folded README is ${folded.height} px tall ${at}`);
    assert.ok((await box("#readme .readme p:last-child")).top > folded.bottom, `the end shows while folded ${at}`);

    // Opened (by keyboard on the phone, by pointer on the desktop): the whole text.
    if (viewport.width < 800) {
      await summary.focus();
      await page.keyboard.press("Enter");
    } else {
      await summary.click();
    }
    assert.equal(await summary.innerText(), "README einklappen");
    const opened = await box("#readme .readme");
    assert.ok(opened.height > 3 * viewport.height, `opened README is ${opened.height} px tall ${at}`);
    assert.ok((await box("#readme .readme p:last-child")).bottom <= opened.bottom + 1, `the end is cut ${at}`);

    // Folding it from its end brings its heading back into view.
    await summary.scrollIntoViewIfNeeded();
    await summary.click();
    assert.equal(await summary.innerText(), "Ganze README anzeigen");
    await page.waitForFunction(() => {
      const top = document.querySelector("#readme h2").getBoundingClientRect().top;
      return top >= 0 && top < window.innerHeight;
    }, null, { timeout: 2000 });
  }
});

test("a short README is shown whole, with no control", async () => {
  const project = server.projects[0];
  await page.goto(address(project));
  assert.equal(await page.locator("#readme .readme h1").textContent(), project.name);
  assert.equal(await page.locator("#readme summary").count(), 0);
});

test("the folded README opens without script too", async () => {
  const project = server.projects[0];
  writeFileSync(join(project.path, "README.md"), longReadme());
  const plain = await browserHandle.browser.newContext({ javaScriptEnabled: false, viewport: VIEWPORTS[1] });
  try {
    const bare = await plain.newPage();
    await bare.goto(address(project));
    const text = bare.locator("#readme .readme");
    const before = (await text.boundingBox()).height;
    assert.ok(before < VIEWPORTS[1].height, `folded README is ${before} px tall`);
    await bare.locator("#readme summary").click();
    assert.ok((await text.boundingBox()).height > 3 * before);
  } finally {
    await plain.close();
  }
});

test("a 400-character word in the README wraps inside the page at both widths", async () => {
  const project = server.projects[0];
  const word = "Donaudampfschifffahrtsgesellschaft".repeat(12).slice(0, 400);
  writeFileSync(join(project.path, "README.md"), `# ${word}\n\n${word}\n\n- ${word}\n\n\`\`\`\n${word}\n\`\`\`\n`);
  for (const viewport of VIEWPORTS) {
    await page.setViewportSize(viewport);
    await page.goto(address(project));
    await loaded();
    assert.equal(await sidewaysScroll(), 0, `the page scrolls sideways at ${viewport.width} px`);
    const readme = await box("#readme .readme");
    for (const selector of ["h1", "p", "li", "pre"]) {
      const inner = await box(`#readme .readme ${selector}`);
      assert.ok(inner.right <= readme.right + 1, `${selector} sticks out at ${viewport.width} px`);
    }
  }
});

test("an accessibility check finds nothing serious on the project page, folded or opened", async () => {
  const project = server.projects[0];
  writeFileSync(join(project.path, "README.md"), longReadme());
  const problems = [];
  for (const viewport of VIEWPORTS) {
    await page.setViewportSize(viewport);
    await page.goto(address(project));
    await loaded();
    for (const finding of await seriousViolations(page)) problems.push(`${viewport.width} px, folded: ${finding}`);
    await page.locator("#readme summary").click();
    for (const finding of await seriousViolations(page)) problems.push(`${viewport.width} px, opened: ${finding}`);
  }
  assert.deepEqual(problems, []);
});
