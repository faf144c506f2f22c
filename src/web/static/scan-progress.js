(function () {
  "use strict";
  // While a rescan runs, the progress box is fetched again every so often and the
  // rescan buttons stay disabled. A rescan started here is sent in the background, so
  // the page stays usable while it runs; when it ends the browser goes where its
  // redirect leads, which carries the message. Without scripts the form posts as usual.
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

  function showFailure(text) {
    if (timer !== null) window.clearTimeout(timer);
    timer = null;
    startedHere = false;
    var message = document.createElement("span");
    message.className = "scan-failure";
    message.textContent = "Scan fehlgeschlagen: " + text.trim();
    box.textContent = "";
    box.appendChild(message);
    setButtons(false);
  }

  document.querySelectorAll(".rescan-form").forEach(function (form) {
    form.addEventListener("submit", function (event) {
      if (!window.fetch || !window.URLSearchParams) return;
      event.preventDefault();
      startedHere = true;
      start();
      fetch(form.action, { method: "POST", body: new URLSearchParams(new FormData(form)), credentials: "same-origin" })
        .then(function (response) {
          if (response.ok) {
            window.location.assign(response.url);
            return null;
          }
          return response.text().then(showFailure);
        })
        .catch(function () { showFailure("keine Verbindung zum Server"); });
    });
  });
  if (box.hasAttribute("data-running")) start();
})();
