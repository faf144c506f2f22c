(function () {
  "use strict";
  // The page names the browser-storage keys it keeps its filter and its collapsed
  // panels under.
  function pageSetting(name) {
    var meta = document.querySelector('meta[name="' + name + '"]');
    return meta ? meta.content : null;
  }
  var FILTERS_KEY = pageSetting("orvane-filters-key");
  var COLLAPSED_KEY = pageSetting("orvane-collapsed-key");
  if (!FILTERS_KEY || !COLLAPSED_KEY) return;

  function storageGet(key) { try { return window.localStorage.getItem(key); } catch (e) { return null; } }
  function storageSet(key, value) { try { window.localStorage.setItem(key, value); } catch (e) {} }
  function storageRemove(key) { try { window.localStorage.removeItem(key); } catch (e) {} }

  // Saved filters: a bare visit to the dashboard ("/" or "/projects") returns to the
  // last filter.
  var saved = storageGet(FILTERS_KEY);
  if (window.location.search === "" && saved) {
    window.location.replace("/?" + saved);
    return;
  }
  var filters = document.getElementById("project-filters");
  if (filters) {
    filters.addEventListener("submit", function () {
      var params = new URLSearchParams(new FormData(filters));
      storageSet(FILTERS_KEY, params.toString());
    });
  }
  // "Reset" and the empty page's "Filter zurücksetzen" forget the saved filter, so the
  // bare dashboard they lead to is not replaced by it again.
  var reset = document.getElementById("reset-filters");
  if (reset) {
    reset.addEventListener("click", function () {
      storageRemove(FILTERS_KEY);
      window.location.assign("/");
    });
  }
  document.querySelectorAll(".reset-filters-link").forEach(function (link) {
    link.addEventListener("click", function () { storageRemove(FILTERS_KEY); });
  });

  // Every action returns to this view (page, filter, sort and view): the forms carry
  // it, and so does the form a drop builds.
  var main = document.querySelector("main[data-return-to]");
  var returnTo = main ? main.getAttribute("data-return-to") : "/";

  // Collapsed panels, by folder ID ("0" is "Weitere Projekte").
  function readCollapsed() {
    try {
      var list = JSON.parse(storageGet(COLLAPSED_KEY) || "[]");
      return Array.isArray(list) ? list.map(String) : [];
    } catch (e) { return []; }
  }
  var collapsed = readCollapsed();
  var panels = document.querySelectorAll(".panel[data-folder-id]");
  panels.forEach(function (panel) {
    var id = panel.getAttribute("data-folder-id");
    if (collapsed.indexOf(id) !== -1) panel.classList.add("collapsed");
    var toggle = panel.querySelector(".collapse-toggle");
    if (toggle) {
      toggle.setAttribute("aria-expanded", panel.classList.contains("collapsed") ? "false" : "true");
      toggle.addEventListener("click", function () {
        var now = readCollapsed().filter(function (other) { return other !== id; });
        var isCollapsed = panel.classList.toggle("collapsed");
        if (isCollapsed) now.push(id);
        toggle.setAttribute("aria-expanded", isCollapsed ? "false" : "true");
        storageSet(COLLAPSED_KEY, JSON.stringify(now));
      });
    }
    var edit = panel.querySelector(".edit-toggle");
    var form = panel.querySelector(".edit-form");
    if (edit && form) {
      edit.addEventListener("click", function () {
        form.hidden = !form.hidden;
        edit.setAttribute("aria-expanded", form.hidden ? "false" : "true");
        // Opened for editing: the name field takes the focus, ready to type.
        if (!form.hidden) {
          var name = form.querySelector("input[name=name]");
          if (name) { name.focus(); name.select(); }
        }
      });
    }
    var remove = panel.querySelector(".delete-collection");
    if (remove) {
      remove.addEventListener("submit", function (event) {
        if (!window.confirm("Projektmappe entfernen? Die Projekte bleiben erhalten.")) event.preventDefault();
      });
    }

    // Dropping a card on a panel assigns the project to the panel's collection.
    panel.addEventListener("dragover", function (event) {
      if (!event.dataTransfer || Array.prototype.indexOf.call(event.dataTransfer.types, "text/x-orvane-project") === -1) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = "move";
      panel.classList.add("drop-target");
    });
    panel.addEventListener("dragleave", function (event) {
      if (!panel.contains(event.relatedTarget)) panel.classList.remove("drop-target");
    });
    panel.addEventListener("drop", function (event) {
      panel.classList.remove("drop-target");
      var projectId = event.dataTransfer && event.dataTransfer.getData("text/x-orvane-project");
      if (!projectId) return;
      event.preventDefault();
      var assign = document.createElement("form");
      assign.method = "post";
      assign.action = "/collections/assign";
      [["project_id", projectId], ["collection_id", id], ["return_to", returnTo]].forEach(function (field) {
        var input = document.createElement("input");
        input.type = "hidden";
        input.name = field[0];
        input.value = field[1];
        assign.appendChild(input);
      });
      document.body.appendChild(assign);
      assign.submit();
    });
  });
  document.querySelectorAll("[data-project-id][draggable=true]").forEach(function (card) {
    card.addEventListener("dragstart", function (event) {
      event.dataTransfer.setData("text/x-orvane-project", card.getAttribute("data-project-id"));
      event.dataTransfer.setData("text/plain", card.getAttribute("data-project-id"));
      event.dataTransfer.effectAllowed = "move";
      card.classList.add("dragging");
    });
    card.addEventListener("dragend", function () {
      card.classList.remove("dragging");
      panels.forEach(function (panel) { panel.classList.remove("drop-target"); });
    });
  });
})();
