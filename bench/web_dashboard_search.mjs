// The browser half of bench/web_dashboard_search.sh: keystroke-to-list times of the
// dashboard's search against plain reloads of the same filtered addresses.
// Usage: node bench/web_dashboard_search.mjs <base URL> [rounds]
import { createRequire } from "node:module";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(resolve(here, "../e2e/package.json"));
const { chromium } = require("playwright-core");

const base = process.argv[2];
const rounds = Number(process.argv[3] || 5);
// Each word narrows the 1,000 generated projects step by step: every key press gives
// a different list (all, a hundred, ten, one).
const words = ["project-0123", "project-0456", "project-0789", "project-0999", "project-0310"];

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const fixed = (ms) => ms.toFixed(1).padStart(7);

const browser = await chromium.launch({
  executablePath: process.env.ORVANE_CHROMIUM || "/usr/bin/chromium",
  headless: true,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
});
const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
const page = await context.newPage();

// One key press, timed inside the page: from the keydown to the first frame drawn
// after the list was replaced.
async function timedKey(key) {
  const waiting = page.evaluate(
    () =>
      new Promise((done) => {
        let pressed = 0;
        const field = document.getElementById("filter-q");
        field.addEventListener("keydown", () => (pressed = performance.now()), { once: true });
        const watcher = new MutationObserver(() => {
          if (!document.querySelector('[data-live-region="list"]')?.isConnected || !pressed) return;
          watcher.disconnect();
          requestAnimationFrame(() => setTimeout(() => done(performance.now() - pressed), 0));
        });
        watcher.observe(document.querySelector("main"), { childList: true, subtree: false });
      }),
  );
  await page.waitForTimeout(10);
  await page.keyboard.press(key);
  return waiting;
}

const keystrokes = [];
const reloads = [];
let total = 0;
for (let round = 0; round < rounds; round++) {
  const word = words[round % words.length];
  await page.goto(base + "/?q=");
  await page.focus("#filter-q");
  for (const key of word) keystrokes.push(await timedKey(key));
  await page.waitForTimeout(200);
  // The reference: the same filtered address, loaded as a page.
  for (let i = 1; i <= word.length; i += 3) {
    await page.goto(base + "/?q=" + encodeURIComponent(word.slice(0, i)) + "&state=&sort=&view=cards");
    reloads.push(await page.evaluate(() => performance.getEntriesByType("navigation")[0].loadEventEnd));
  }
  total += word.length;
}
await browser.close();

const keyMedian = median(keystrokes);
const reloadMedian = median(reloads);
console.log(`${total} keystrokes, ${reloads.length} reloads, Chromium 1440x900`);
console.log(`keystroke to new list   median ${fixed(keyMedian)} ms  max ${fixed(Math.max(...keystrokes))} ms`);
console.log(`reload of the same view median ${fixed(reloadMedian)} ms  max ${fixed(Math.max(...reloads))} ms`);
console.log(`ratio keystroke / reload: ${(keyMedian / reloadMedian).toFixed(2)}`);
console.log(`keystroke median ${keyMedian <= 150 ? "within" : "ABOVE"} the 150 ms target`);
