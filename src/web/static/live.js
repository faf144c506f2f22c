// Keeps an open page current while the catalogue changes underneath it (a commit in a
// terminal, a branch switched in an editor, a rescan): every second the page asks
// /live/version, a few bytes, whether the database changed since its data was read.
// When it has, the page's own address is fetched again and each part marked
// data-live-region is brought up to date in place. The user's place survives: what
// holds the keyboard focus, a form with unsent input or an open <details> is never
// replaced, only its unchanged-shape children are, so the scroll position, the focus
// and any half-filled form stay as they are. Parts loaded by htmx on their own
// (data-live-fragment, with hx-get) are asked for again.
(function () {
  "use strict";

  // Between two checks. A change reaches the catalogue about half a second after the
  // command that made it (the watcher's quiet period, then the inspection), and the
  // page then shows it at its next check: with a check every second that is within
  // about 1.5 s, where every two seconds let it take up to 2.5 s. A check with nothing
  // new is a few bytes and well under a millisecond of the server's time, so a second
  // keeps even many open tabs cheap; hidden tabs do not check at all.
  var CHECK_PERIOD_MS = 1000;
  var setting = document.querySelector('meta[name="orvane-live-version"]');
  if (!setting || !window.fetch || !window.DOMParser) return;
  var seen = setting.getAttribute("content");
  var busy = false;

  // A form counts as being filled in from the first key until it is sent.
  document.addEventListener("input", function (event) {
    var form = event.target.form || (event.target.closest && event.target.closest("form"));
    if (form) form.setAttribute("data-live-dirty", "");
  }, true);
  document.addEventListener("submit", function (event) {
    event.target.removeAttribute("data-live-dirty");
  }, true);

  // True when replacing the element would take something from the user.
  function inUse(element) {
    var active = document.activeElement;
    if (active && active !== document.body && element.contains(active)) return true;
    if (element.matches("form[data-live-dirty], details[open]")) return true;
    return element.querySelector("form[data-live-dirty], details[open]") !== null;
  }

  // Brings current up to date with fresh, replacing whole elements where nothing is in
  // use, and descending into those that are when both have the same shape.
  function patch(current, fresh) {
    if (current.isEqualNode(fresh)) return;
    if (!inUse(current)) {
      var replacement = document.importNode(fresh, true);
      current.replaceWith(replacement);
      // Parts that htmx loads or refreshes on their own start doing so again.
      if (window.htmx) window.htmx.process(replacement);
      return;
    }
    if (current.tagName !== fresh.tagName || current.children.length !== fresh.children.length) return;
    for (var i = 0; i < current.children.length; i++) patch(current.children[i], fresh.children[i]);
  }

  function reloadFragments() {
    if (!window.htmx) return;
    document.querySelectorAll("[data-live-fragment][hx-get]").forEach(function (fragment) {
      if (inUse(fragment)) return;
      window.htmx.ajax("GET", fragment.getAttribute("hx-get"), { target: fragment, swap: "innerHTML" });
    });
  }

  function redraw() {
    return fetch(window.location.href, { credentials: "same-origin", headers: { "X-Orvane-Live": "1" } })
      .then(function (answer) {
        if (!answer.ok) throw new Error("status " + answer.status);
        return answer.text();
      })
      .then(function (html) {
        var page = new DOMParser().parseFromString(html, "text/html");
        document.querySelectorAll("[data-live-region]").forEach(function (region) {
          var name = region.getAttribute("data-live-region");
          var fresh = page.querySelector('[data-live-region="' + name + '"]');
          if (fresh) patch(region, fresh);
        });
        reloadFragments();
        document.dispatchEvent(new CustomEvent("orvane:live-updated"));
      });
  }

  function check() {
    if (busy || document.hidden) return;
    busy = true;
    fetch("/live/version", { credentials: "same-origin", cache: "no-store" })
      .then(function (answer) { return answer.ok ? answer.text() : null; })
      .then(function (text) {
        var version = text === null ? null : text.trim();
        if (version === null || version === seen) return null;
        return redraw().then(function () { seen = version; });
      })
      // A failed check or redraw is tried again at the next tick; the page stays as it is.
      .catch(function () {})
      .then(function () { busy = false; });
  }

  window.setInterval(check, CHECK_PERIOD_MS);
  document.addEventListener("visibilitychange", check);
  check();
})();
