(function () {
  "use strict";
  // Local notifications: the button only asks for the permission and confirms it with
  // one notification; nothing else on the page sends any.
  var notify = document.getElementById("enable-notifications");
  if (notify) {
    notify.addEventListener("click", function () {
      if (!("Notification" in window)) {
        window.alert("Benachrichtigungen werden nicht unterstützt.");
        return;
      }
      Notification.requestPermission().then(function (permission) {
        if (permission === "granted") {
          new Notification("Orvane", { body: "Lokale Benachrichtigungen sind aktiviert." });
        }
      });
    });
  }

  // The services panel is replaced as a whole on its timer. Its links and its table
  // carry IDs, so htmx gives keyboard focus back to the one that had it; the places
  // the replacement would lose are kept here: the table's own scroll position (wide
  // on a phone) and the page's, should the panel change its height. They are given
  // back as soon as the new panel is in place, not after htmx's settling delay, so
  // the table never shows its left edge for a moment.
  var kept = null;
  document.addEventListener("htmx:beforeSwap", function (event) {
    var panel = event.detail.target;
    if (!(panel instanceof Element) || panel.id !== "service-health") return;
    var table = document.getElementById("service-health-table");
    kept = {
      pageY: window.scrollY,
      left: table ? table.scrollLeft : 0,
      top: table ? table.scrollTop : 0,
    };
  });
  document.addEventListener("htmx:afterSwap", function (event) {
    if (!kept || !(event.target instanceof Element) || event.target.id !== "service-health") return;
    var table = document.getElementById("service-health-table");
    if (table) {
      table.scrollLeft = kept.left;
      table.scrollTop = kept.top;
    }
    if (window.scrollY !== kept.pageY) window.scrollTo(window.scrollX, kept.pageY);
    kept = null;
  });

  // A one-shot action runs for minutes and cannot be stopped: it starts only after the
  // user has confirmed it. Listened for on the document, since a long table of actions
  // arrives after the page.
  document.addEventListener("submit", function (event) {
    var form = event.target;
    if (!(form instanceof HTMLFormElement) || !form.classList.contains("confirm-run")) return;
    if (!window.confirm(form.getAttribute("data-confirm") || "")) event.preventDefault();
  });
})();
