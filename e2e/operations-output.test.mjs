// The output of a running action on the operations page and the project page, in a real
// browser at both widths: it follows its end while the action runs, keeps the place the
// user scrolled to, and keeps keyboard focus through the status box's refreshes.
import assert from "node:assert/strict";
import { beforeEach, test } from "node:test";

import { WIDTHS, eventually, operationsFixture } from "./lib/operations.mjs";

const ops = operationsFixture();
const { submitting, statusBox, axeProblems } = ops;
let server;
let page;
beforeEach(() => {
  ({ server, page } = ops);
});


const startButton = () => page.locator(".action[data-kind=go-run]").getByRole("button", { name: "Start" });
const logBox = () => statusBox().locator("pre.status-log");
// Counts the replacements of the status boxes from now on.
const countSwaps = () =>
  page.evaluate(() => {
    window.__swaps = 0;
    document.addEventListener("htmx:afterSwap", (event) => {
      if (event.detail.target.classList.contains("action-status")) window.__swaps++;
    });
  });
const swaps = () => page.evaluate(() => window.__swaps);
async function nextSwaps(count = 2) {
  const start = await swaps();
  await eventually(async () => (await swaps()) >= start + count, "the status box refreshed");
}
const logPlace = () =>
  logBox().evaluate((log) => ({
    top: log.scrollTop,
    fromEnd: log.scrollHeight - log.scrollTop - log.clientHeight,
    height: log.scrollHeight,
  }));

for (const [width, height] of WIDTHS) {
  test(`at ${width}px the output of a running action follows its end until the user scrolls up`, async () => {
    await page.setViewportSize({ width, height });
    await page.goto(server.base + "/operations");
    await submitting(() => startButton().click());
    await countSwaps();
    await eventually(async () => {
      const place = await logPlace();
      return place.height > 600;
    }, "output taller than its box");
    // Following: after each refresh the end is in view.
    await nextSwaps();
    let place = await logPlace();
    assert.ok(place.fromEnd <= 8, `at the end after a refresh: ${JSON.stringify(place)}`);
    assert.ok(place.top > 0);
    // "Start" is of no use while the action runs.
    assert.equal(await startButton().isDisabled(), true);

    // Scrolled up, the position stays through the refreshes.
    await logBox().evaluate((log) => {
      log.scrollTop = 40;
    });
    await nextSwaps();
    place = await logPlace();
    assert.ok(Math.abs(place.top - 40) <= 1, `kept position: ${JSON.stringify(place)}`);
    assert.ok(place.fromEnd > 8);

    // Back at the end, the box follows again.
    await logBox().evaluate((log) => {
      log.scrollTop = log.scrollHeight;
    });
    const before = (await logPlace()).height;
    await nextSwaps();
    place = await logPlace();
    assert.ok(place.height > before, "more output arrived");
    assert.ok(place.fromEnd <= 8, `following again: ${JSON.stringify(place)}`);

    // The output box is reachable by keyboard and keeps focus through a refresh.
    await logBox().focus();
    await nextSwaps();
    assert.equal(await page.evaluate(() => document.activeElement?.classList.contains("status-log")), true);

    assert.deepEqual(await axeProblems(`/operations at ${width}px with a running action`), []);

    await submitting(() => page.locator(".action[data-kind=go-run]").getByRole("button", { name: "Stop" }).click());
    await eventually(async () => /Gestoppt/.test(await statusBox().textContent()), "the stopped status");
    await eventually(async () => !(await startButton().isDisabled()), "Start enabled again");
  });

  test(`at ${width}px the project page's action output follows and keeps its place too`, async () => {
    await page.setViewportSize({ width, height });
    const address = `${server.base}/projects/${server.projects[0].id}`;
    await page.goto(address);
    const box = () => page.locator(".action-row .action-status");
    const start = () => page.locator(".action-row").getByRole("button", { name: "Start" });
    await eventually(async () => /Nicht gestartet/.test(await box().textContent()), "the first status");
    await submitting(() => start().click());
    assert.equal(new URL(page.url()).pathname, new URL(address).pathname);
    await countSwaps();
    const log = () => box().locator("pre.status-log");
    await eventually(async () => (await log().evaluate((l) => l.scrollHeight)) > 600, "output taller than its box");
    await nextSwaps();
    assert.ok((await log().evaluate((l) => l.scrollHeight - l.scrollTop - l.clientHeight)) <= 8);
    assert.equal(await start().isDisabled(), true);
    await log().evaluate((l) => {
      l.scrollTop = 30;
    });
    await nextSwaps();
    assert.ok(Math.abs((await log().evaluate((l) => l.scrollTop)) - 30) <= 1);
    await submitting(() => page.locator(".action-row").getByRole("button", { name: "Stop" }).click());
    await eventually(async () => /Gestoppt/.test(await box().textContent()), "the stopped status");
    assert.equal(await start().isDisabled(), false);
  });
}
