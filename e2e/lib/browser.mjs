// Debian's Chromium, headless, driven by playwright-core: no browser download, and
// every request that would leave the loopback address is blocked and recorded.
import { chromium } from "playwright-core";

const executablePath = process.env.ORVANE_CHROMIUM || "/usr/bin/chromium";

// Playwright starts the browser with a fresh temporary profile of its own (its own
// --user-data-dir), removed when the browser closes.
export async function launchBrowser() {
  const browser = await chromium.launch({
    executablePath,
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  return {
    browser,
    async close() {
      await browser.close();
    },
  };
}

// A fresh page (own storage) whose requests may reach 127.0.0.1 only; everything
// else is aborted and listed in `blocked`. What the page's Content-Security-Policy
// refused (an inline script, a framing attempt) is listed in `refused`.
export async function openPage(browser) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 1000 } });
  const blocked = [];
  await context.route("**/*", (route) => {
    const url = new URL(route.request().url());
    if (url.hostname === "127.0.0.1" || url.protocol === "data:" || url.protocol === "about:") {
      return route.continue();
    }
    blocked.push(route.request().url());
    return route.abort();
  });
  const page = await context.newPage();
  const refused = [];
  page.on("console", (message) => {
    if (message.type() === "error" && /Content Security Policy/i.test(message.text())) refused.push(message.text());
  });
  return { context, page, blocked, refused };
}
