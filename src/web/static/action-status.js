(function () {
  "use strict";
  // The status box of a long-running action is replaced with a fresh status every 2
  // seconds (operations page and project page). Replacing it would put its output back
  // at the first line and undo the user's scrolling, so the box's place is kept here:
  // while the user is at the end of the output (or has not scrolled it yet), the end
  // is followed as new lines arrive; once they scroll up, their position stays until
  // they scroll back to the end.
  var END_SLACK = 8; // pixels from the end that still count as "at the end"
  var places = new WeakMap();

  function isStatusBox(element) {
    return element instanceof Element && element.classList.contains("action-status");
  }
  function logOf(box) {
    return box.querySelector("pre.status-log");
  }
  function atEnd(log) {
    return log.scrollHeight - log.scrollTop - log.clientHeight <= END_SLACK;
  }

  // The start button beside a box is of no use while the action runs.
  function updateStart(box) {
    var row = box.querySelector("[data-running]");
    var action = box.closest(".action, .action-row");
    if (!row || !action) return;
    var running = row.getAttribute("data-running") === "true";
    action.querySelectorAll("form.action-start button").forEach(function (button) {
      button.disabled = running;
      if (running) button.title = "Die Aktion läuft bereits.";
      else button.removeAttribute("title");
    });
  }

  document.addEventListener("htmx:beforeSwap", function (event) {
    var box = event.detail.target;
    if (!isStatusBox(box)) return;
    var log = logOf(box);
    if (log) places.set(box, { follow: atEnd(log), top: log.scrollTop });
  });

  document.addEventListener("htmx:afterSwap", function (event) {
    var box = event.detail.target;
    if (!isStatusBox(box)) return;
    var log = logOf(box);
    if (log) {
      var place = places.get(box);
      log.scrollTop = !place || place.follow ? log.scrollHeight : place.top;
    }
    updateStart(box);
  });
})();
