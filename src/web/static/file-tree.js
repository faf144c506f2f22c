(function () {
  "use strict";
  // The file search of the editor and of the project page's files panel. The field
  // asks the server as the user types (htmx); the keys make it a quick-open: Ctrl+P
  // (Cmd+P) goes to the field instead of the browser's print dialog, Enter opens the
  // best match, the down arrow walks into the matches.
  function finder() {
    var fields = document.querySelectorAll(".file-find");
    for (var i = 0; i < fields.length; i++) {
      if (fields[i].offsetParent !== null) return fields[i];
    }
    return fields[0] || null;
  }

  function hits(field) {
    var results = field.parentNode.querySelector(".file-search");
    return results ? results.querySelectorAll(".file-search-hits a") : [];
  }

  // Captured before the code editor sees the key, which would take the focus back.
  document.addEventListener("keydown", function (event) {
    if (!(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey) return;
    if (event.key !== "p" && event.key !== "P") return;
    var field = finder();
    if (!field) return;
    event.preventDefault();
    event.stopPropagation();
    field.focus();
    field.select();
  }, true);

  document.addEventListener("keydown", function (event) {
    var target = event.target;
    if (target instanceof HTMLInputElement && target.classList.contains("file-find")) {
      var found = hits(target);
      if (event.key === "Enter" && found.length > 0) {
        event.preventDefault();
        window.location.assign(found[0].href);
      } else if (event.key === "ArrowDown" && found.length > 0) {
        event.preventDefault();
        found[0].focus();
      }
      return;
    }
    // In the matches, the arrows move between them and back up to the field.
    if (!(target instanceof HTMLAnchorElement) || !target.closest(".file-search-hits")) return;
    if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
    var list = Array.prototype.slice.call(target.closest(".file-search-hits").querySelectorAll("a"));
    var at = list.indexOf(target) + (event.key === "ArrowDown" ? 1 : -1);
    event.preventDefault();
    if (at >= 0 && at < list.length) {
      list[at].focus();
    } else if (at < 0) {
      var field = target.closest(".file-finder").querySelector(".file-find");
      if (field) field.focus();
    }
  });

  // The open file is marked in the tree; its row is brought into the sidebar's view
  // without moving the page.
  var current = document.querySelector('.file-tree [aria-current="page"]');
  var sidebar = current && current.closest(".editor-sidebar");
  if (sidebar) {
    var row = current.getBoundingClientRect();
    var box = sidebar.getBoundingClientRect();
    if (row.top < box.top || row.bottom > box.bottom) sidebar.scrollTop += row.top - box.top - box.height / 2;
  }
})();
