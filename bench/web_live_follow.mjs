// The browser half of bench/web_live_follow.sh: how long a change made with git in one
// repository of the generated workspace takes to show on an open dashboard, and what
// open pages that follow the catalogue cost the server while nothing changes.
//
// Usage: node bench/web_live_follow.mjs <base URL> <server pid> <workspace> <projects>
//          <first> <changes> <tabs> <idle seconds>
//
// Latency: for each change the dashboard is opened on the changed project's row
// ("/?q=<name>", the same page as "/" with one card), left open for a random part of
// two seconds (so that the change lands anywhere in the page's own check cycle), then
// the change is made: a commit, a new branch checked out, or an edit of the tracked
// README, in turn, each in another clean repository spread over the workspace. From
// the moment the git command (or the write) returns, two clocks run: until
// "/live/version" moves (the catalogue has stored it) and until the card on the open
// page shows it (the commit's subject, the branch, or "dirty" in its badge).
//
// Idle: the server's processor time over the idle seconds with no page open, and then
// with <tabs> dashboards open and following, with the number of checks they made.
import { execFileSync } from "node:child_process";
import { appendFileSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(resolve(here, "../e2e/package.json"));
const { chromium } = require("playwright-core");

const [base, pidText, workspace, countText, firstText, changesText, tabsText, idleText] = process.argv.slice(2);
const serverPid = Number(pidText);
const count = Number(countText);
const first = Number(firstText);
const changes = Number(changesText);
const tabs = Number(tabsText);
const idleSeconds = Number(idleText);
const ticksPerSecond = 100; // USER_HZ, as /proc reports processor time on Linux

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const percentile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};
// A change not seen within the wait counts as longer than any that was.
const WAIT_MS = 10000;
const shown = (ms) => (ms === Infinity ? `>${WAIT_MS}` : ms.toFixed(0)).padStart(6);
const figures = (values) =>
  `p50 ${shown(percentile(values, 0.5))} ms  p95 ${shown(percentile(values, 0.95))} ms  ` +
  `max ${shown(Math.max(...values))} ms`;
// The machine is shared: its load beside the figures says how far they can be trusted.
const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");

// A fixed sequence of phases, so that two runs (and two binaries) meet the same ones.
let seed = 20261218 + first;
const random = () => {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed / 2147483648;
};

// The server's processor time (user and system) in clock ticks.
const serverTicks = () => {
  const fields = readFileSync(`/proc/${serverPid}/stat`, "utf8").split(") ")[1].split(" ");
  return Number(fields[11]) + Number(fields[12]);
};

const gitEnv = {
  ...process.env,
  GIT_CONFIG_NOSYSTEM: "1",
  GIT_CONFIG_GLOBAL: "/dev/null",
  GIT_AUTHOR_NAME: "Bench",
  GIT_AUTHOR_EMAIL: "bench@example.invalid",
  GIT_COMMITTER_NAME: "Bench",
  GIT_COMMITTER_EMAIL: "bench@example.invalid",
};
const git = (dir, ...args) => execFileSync("git", args, { cwd: dir, env: gitEnv, stdio: "ignore" });

// The generator's layout (bench/workspace_gen): clean repositories with commits are the
// indices ending in 1, 2 or 6 (every fifth project carries uncommitted work, every
// tenth has no commit, two of five are no repositories).
const projectName = (i) => `project-${String(i).padStart(4, "0")}`;
const projectPath = (i) =>
  join(workspace, `group-${String(i % 10).padStart(2, "0")}`, `team-${Math.floor(i / 10) % 5}`, projectName(i));
const clean = [];
for (let i = 0; i < count; i++) if ([1, 2, 6].includes(i % 10)) clean.push(i);
// Every run takes its own repositories: `first` shifts the pick by that many places.
const stride = Math.max(1, Math.floor(clean.length / (changes * 2)));
const picked = Array.from({ length: changes }, (_, k) => clean[(first + k * 2 * stride) % clean.length]);

const version = async () => (await fetch(base + "/live/version", { cache: "no-store" })).text();

const browser = await chromium.launch({
  executablePath: process.env.ORVANE_CHROMIUM || "/usr/bin/chromium",
  headless: true,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
});
const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
// Pages of a busy machine may take long to load; the figures say how long they took.
context.setDefaultTimeout(180000);
const page = await context.newPage();
console.log(`load average at the start: ${load()}`);

// ---- latency ----
const catalogueMs = [];
const pageMs = [];
let missed = 0;
const untilCheck = [];
const checkAnswer = [];
const pageFetch = [];
const swap = [];
for (let k = 0; k < picked.length; k++) {
  const i = picked[k];
  const name = projectName(i);
  const dir = projectPath(i);
  await page.goto(`${base}/?q=${name}`, { waitUntil: "load" });
  if ((await page.locator(".card .card-title a").allTextContents()).join() !== name) {
    throw new Error(`the dashboard does not show ${name} alone`);
  }
  await sleep(random() * 2000);

  const kind = k % 3;
  const expected = kind === 0 ? `bench ${k}` : kind === 1 ? `bench-${k}` : "dirty";
  // Armed before the change: resolves with the page's clock when the card shows it.
  await page.evaluate(
    ({ kind, expected }) => {
      const shown = () => {
        const card = document.querySelector(".card");
        if (!card) return false;
        if (kind === 0) return card.querySelector(".commit-subject")?.textContent === expected;
        const badge = (card.querySelector(".badge-git")?.textContent || "").split(" · ");
        return kind === 1 ? badge[0] === expected : badge.includes(expected);
      };
      window.benchShown = new Promise((done) => {
        const observer = new MutationObserver(() => {
          if (!shown()) return;
          observer.disconnect();
          done(Date.now());
        });
        observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
      });
    },
    { kind, expected },
  );
  const before = await version();

  if (kind === 0) git(dir, "commit", "-q", "--allow-empty", "-m", expected);
  if (kind === 1) git(dir, "checkout", "-q", "-b", expected);
  if (kind === 2) appendFileSync(join(dir, "README.md"), "edit\n");
  const changed = Date.now();

  let stored = null;
  while (stored === null && Date.now() - changed < WAIT_MS) {
    if ((await version()) !== before) stored = Date.now();
    else await sleep(5);
  }
  const shownAt = await Promise.race([
    page.evaluate(() => window.benchShown),
    sleep(Math.max(0, changed + WAIT_MS - Date.now())).then(() => null),
  ]);
  catalogueMs.push(stored === null ? Infinity : stored - changed);
  pageMs.push(shownAt === null ? Infinity : shownAt - changed);
  if (stored === null || shownAt === null) {
    missed++;
    continue;
  }
  // Where the page's share went: the page's own requests, on the shared wall clock.
  const requests = await page.evaluate(() =>
    performance.getEntriesByType("resource").map((e) => ({
      name: e.name,
      start: performance.timeOrigin + e.startTime,
      end: performance.timeOrigin + e.responseEnd,
    })),
  );
  const redraw = requests.find((r) => r.name === page.url() && r.start >= changed);
  const check = redraw && requests.filter((r) => r.name.endsWith("/live/version") && r.start <= redraw.start).pop();
  if (check) {
    untilCheck.push(check.start - stored);
    checkAnswer.push(check.end - check.start);
    pageFetch.push(redraw.end - redraw.start);
    swap.push(shownAt - redraw.end);
  }
}
await page.close();

console.log(`latency: ${pageMs.length} changes (commit, checkout, edit in turn), ${missed} not shown within ${WAIT_MS} ms`);
console.log(`  catalogue stored it ("/live/version" moved)  ${figures(catalogueMs)}`);
console.log(`  open dashboard shows it                      ${figures(pageMs)}  (target p95 <= 2000 ms)`);
const both = pageMs.map((v, n) => [v, catalogueMs[n]]).filter(([v, c]) => v !== Infinity && c !== Infinity);
if (both.length > 0) console.log(`  the page's share (shown - stored)            ${figures(both.map(([v, c]) => v - c))}`);
if (untilCheck.length > 0) {
  console.log(`  of which: stored to the page's next check    ${figures(untilCheck)}`);
  console.log(`            the check's answer                 ${figures(checkAnswer)}`);
  console.log(`            fetching the page again            ${figures(pageFetch)}`);
  console.log(`            parsing and swapping in place      ${figures(swap)}`);
}

// ---- idle ----
async function idleShare() {
  const start = serverTicks();
  await sleep(idleSeconds * 1000);
  return ((serverTicks() - start) / ticksPerSecond / idleSeconds) * 100;
}
const alone = await idleShare();
let checks = 0;
context.on("request", (request) => {
  if (request.url().endsWith("/live/version")) checks++;
});
const open = [];
for (let t = 0; t < tabs; t++) {
  const tab = await context.newPage();
  await tab.goto(base + "/", { waitUntil: "load" });
  open.push(tab);
}
await sleep(3000);
checks = 0;
const withTabs = await idleShare();
const visible = await Promise.all(open.map((tab) => tab.evaluate(() => document.visibilityState)));
await browser.close();
console.log(`load average at the end: ${load()}`);

const perSecond = checks / idleSeconds;
console.log(
  `idle: server CPU over ${idleSeconds} s: ${alone.toFixed(2)}% of one core with no page open; ` +
    `${withTabs.toFixed(2)}% with ${tabs} dashboards open (${visible.filter((v) => v === "visible").length} visible)`,
);
console.log(
  `  ${checks} checks of "/live/version" (${perSecond.toFixed(1)}/s); ` +
    `the tabs' share ${(withTabs - alone).toFixed(2)}% of one core = ` +
    `${perSecond > 0 ? ((((withTabs - alone) / 100) * 1000) / perSecond).toFixed(3) : "-"} ms CPU per check`,
);
