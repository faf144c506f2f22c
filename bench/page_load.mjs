// Loads pages of a running orvane in headless Chromium (Debian's, driven by the
// browser tests' playwright-core) and prints, per page, the HTML's size, the number of
// elements, the height at 1440x900 and the median time to the load event over ROUNDS
// fresh loads, the pages taking turns so that both see the same machine.
//
//   node bench/page_load.mjs BASE_URL LABEL PATH...   (ROUNDS, default 7)
// Prints one line per path: "LABEL PATH bytes=N elements=N height=N load_ms=MEDIAN".
import { createRequire } from "node:module";

const require = createRequire(new URL("../e2e/package.json", import.meta.url));
const { chromium } = require("playwright-core");

const [base, label, ...paths] = process.argv.slice(2);
const rounds = Number(process.env.ROUNDS || 7);
if (!base || paths.length === 0) {
  console.error("usage: node bench/page_load.mjs BASE_URL LABEL PATH...");
  process.exit(2);
}

const browser = await chromium.launch({
  executablePath: process.env.ORVANE_CHROMIUM || "/usr/bin/chromium",
  headless: true,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
});
const loads = Object.fromEntries(paths.map((p) => [p, []]));
const facts = {};
try {
  for (let round = 0; round <= rounds; round++) {
    for (const path of paths) {
      const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
      const page = await context.newPage();
      const answer = await page.goto(base + path, { waitUntil: "load" });
      const timing = await page.evaluate(() => {
        const nav = performance.getEntriesByType("navigation")[0];
        return {
          load: nav.loadEventStart,
          elements: document.getElementsByTagName("*").length,
          height: document.documentElement.scrollHeight,
        };
      });
      // The first round warms the server and the browser and is not counted.
      if (round > 0) loads[path].push(timing.load);
      facts[path] = { bytes: (await answer.body()).length, elements: timing.elements, height: timing.height };
      await context.close();
    }
  }
} finally {
  await browser.close();
}
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
for (const path of paths) {
  const f = facts[path];
  console.log(`${label} ${path} bytes=${f.bytes} elements=${f.elements} height=${f.height} load_ms=${median(loads[path]).toFixed(1)}`);
}
