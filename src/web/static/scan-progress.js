(function () {
  "use strict";
  // While a rescan runs, the progress box is fetched again every so often and the
  // rescan buttons stay disabled. A rescan started here keeps its request open until
  // the scan ends; the browser then follows its redirect, so polling only has to show
  // the way there.
  var POLL_MS = 700;
  var box = document.getElementById("scan-progress");
  if (!box) return;
  var url = box.getAttribute("data-progress-url");
  var buttons = document.querySelectorAll(".rescan-form button[type=submit]");
  var timer = null;
  var startedHere = false;

  function setButtons(disabled) {
    buttons.forEach(function (button) { button.disabled = disabled; });
  }

  function replaceBox(html) {
    var holder = document.createElement("div");
    holder.innerHTML = html.trim();
    var fresh = holder.firstElementChild;
    if (!fresh || fresh.id !== "scan-progress") return;
    box.replaceWith(fresh);
    box = fresh;
  }

  function poll() {
    fetch(url, { headers: { "Accept": "text/html" }, cache: "no-store" })
      .then(function (response) { return response.ok ? response.text() : null; })
      .then(function (html) {
        if (html !== null) replaceBox(html);
        var running = box.hasAttribute("data-running");
        // A scan started in another tab ends without a redirect here: give the button back.
        if (!running && !startedHere) {
          setButtons(false);
          return;
        }
        timer = window.setTimeout(poll, POLL_MS);
      })
      .catch(function () { timer = window.setTimeout(poll, POLL_MS * 3); });
  }

  function start() {
    setButtons(true);
    if (timer === null) timer = window.setTimeout(poll, POLL_MS / 2);
  }

  document.querySelectorAll(".rescan-form").forEach(function (form) {
    form.addEventListener("submit", function () {
      startedHere = true;
      // Disabled after the browser has taken the form's values, so the request still
      // goes out; a second click cannot start another one.
      window.setTimeout(start, 0);
    });
  });
  if (box.hasAttribute("data-running")) start();
})();
