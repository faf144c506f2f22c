// Saving without an edit writes the file's own bytes back, in the WebIDE and in the
// TODO panel: a leading empty line (which a text area swallows after its tag), CR LF,
// lone CR and mixed line ends all survive, and an edit keeps the line ends of the lines
// around it.
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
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
  server = await startServer({ projects: 1 });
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

const texts = [
  ["a leading empty line", "\nnach der Leerzeile\n"],
  ["two leading empty lines with CR LF", "\r\n\r\nzwei\r\n"],
  ["mixed line ends", "eins\r\nzwei\ndrei\rvier\r\n"],
  ["CR only", "eins\rzwei\rdrei\r"],
  ["LF without a final line end", "eins\nzwei"],
  ["an empty file", ""],
];

test("the WebIDE saves an unedited file byte for byte", async () => {
  const project = server.projects[0];
  for (const [what, text] of texts) {
    writeFileSync(join(project.path, "notes.txt"), text);
    await page.goto(`${address(project)}/editor?path=notes.txt`);
    await page.locator(".CodeMirror").waitFor();
    await submitting(() => page.getByRole("button", { name: "Speichern · Ctrl+S" }).click());
    assert.equal(await flash(), "Datei gespeichert", what);
    assert.equal(readFileSync(join(project.path, "notes.txt"), "utf8"), text, what);
  }
});

test("the TODO panel saves an unedited TODO file byte for byte", async () => {
  const project = server.projects[0];
  for (const [what, text] of [...texts, ["plain LF", "- [ ] first step\n- [x] done\n"]]) {
    writeFileSync(join(project.path, "TODO.md"), text);
    await page.goto(address(project));
    await page.locator('#todo-panel textarea[name="body"]').waitFor();
    await submitting(() => page.getByRole("button", { name: "TODO speichern" }).click());
    assert.equal(await flash(), "TODO gespeichert", what);
    assert.equal(readFileSync(join(project.path, "TODO.md"), "utf8"), text, what);
  }
});

test("an edit keeps the line ends of the lines around it", async () => {
  const project = server.projects[0];
  writeFileSync(join(project.path, "notes.txt"), "eins\r\nzwei\ndrei\r");
  await page.goto(`${address(project)}/editor?path=notes.txt`);
  await page.locator(".CodeMirror").click();
  await page.keyboard.press("Control+Home");
  await page.keyboard.press("End");
  await page.keyboard.type(" plus");
  await submitting(() => page.keyboard.press("Control+s"));
  assert.equal(await flash(), "Datei gespeichert");
  assert.equal(readFileSync(join(project.path, "notes.txt"), "utf8"), "eins plus\r\nzwei\ndrei\r");

  writeFileSync(join(project.path, "TODO.md"), "- [ ] eins\r\n- [ ] zwei\r\n");
  await page.goto(address(project));
  const area = page.locator('#todo-panel textarea[name="body"]');
  await area.waitFor();
  await area.fill("- [ ] eins\n- [ ] zwei\n- [ ] drei\n");
  await submitting(() => page.getByRole("button", { name: "TODO speichern" }).click());
  assert.equal(await flash(), "TODO gespeichert");
  assert.equal(readFileSync(join(project.path, "TODO.md"), "utf8"), "- [ ] eins\r\n- [ ] zwei\r\n- [ ] drei\r\n");
});
