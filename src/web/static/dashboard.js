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
  // How long typing may pause before the list follows the search field: short enough
  // that the list keeps up with the typing, long enough that a quick word is one request.
  var SEARCH_DELAY_MS = 60;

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
  var main = document.querySelector("main[data-return-to]");
  var filters = document.getElementById("project-filters");
  if (!main || !filters) return;
  var search = filters.querySelector("input[name=q]");
  var status = document.getElementById("filter-status");

  function filterQuery() { return new URLSearchParams(new FormData(filters)).toString(); }
  function saveFilters() { storageSet(FILTERS_KEY, filterQuery()); }

  // "Reset" and the empty page's "Filter zurücksetzen" forget the saved filter, so the
  // bare dashboard they lead to is not replaced by it again.
  var reset = document.getElementById("reset-filters");
  if (reset) {
    reset.addEventListener("click", function () {
      storageRemove(FILTERS_KEY);
      window.location.assign("/");
    });
  }

  // Every action returns to this view (page, filter, sort and view) and to the card or
  // panel it was sent from: the forms carry it, and so does the form a drop builds.
  function returnTo() { return main.getAttribute("data-return-to") || "/"; }

  // Collapsed panels, by folder ID ("0" is "Weitere Projekte").
  function readCollapsed() {
    try {
      var list = JSON.parse(storageGet(COLLAPSED_KEY) || "[]");
      return Array.isArray(list) ? list.map(String) : [];
    } catch (e) { return []; }
  }
  function applyCollapsed() {
    var collapsed = readCollapsed();
    document.querySelectorAll(".panel[data-folder-id]").forEach(function (panel) {
      var isCollapsed = collapsed.indexOf(panel.getAttribute("data-folder-id")) !== -1;
      panel.classList.toggle("collapsed", isCollapsed);
      var toggle = panel.querySelector(".collapse-toggle");
      if (toggle) toggle.setAttribute("aria-expanded", isCollapsed ? "false" : "true");
    });
  }
  applyCollapsed();

  // The list is replaced as the filter changes, so its controls are served from the
  // document rather than bound one by one.
  document.addEventListener("click", function (event) {
    var target = event.target instanceof Element ? event.target : null;
    if (!target) return;
    if (target.closest(".reset-filters-link")) { storageRemove(FILTERS_KEY); return; }
    var toggle = target.closest(".collapse-toggle");
    if (toggle) {
      var panel = toggle.closest(".panel[data-folder-id]");
      var id = panel.getAttribute("data-folder-id");
      var now = readCollapsed().filter(function (other) { return other !== id; });
      var isCollapsed = panel.classList.toggle("collapsed");
      if (isCollapsed) now.push(id);
      toggle.setAttribute("aria-expanded", isCollapsed ? "false" : "true");
      storageSet(COLLAPSED_KEY, JSON.stringify(now));
      return;
    }
    var edit = target.closest(".edit-toggle");
    if (edit) {
      var form = document.getElementById(edit.getAttribute("aria-controls"));
      if (!form) return;
      form.hidden = !form.hidden;
      edit.setAttribute("aria-expanded", form.hidden ? "false" : "true");
      // Opened for editing: the name field takes the focus, ready to type.
      if (!form.hidden) {
        var name = form.querySelector("input[name=name]");
        if (name) { name.focus(); name.select(); }
      }
      return;
    }
    // Column headers and the counters filter and sort in place, like the controls.
    var link = target.closest("a.sort-link, a.counter-link");
    if (link && event.button === 0 && !event.ctrlKey && !event.metaKey && !event.shiftKey && !event.altKey) {
      event.preventDefault();
      var url = new URL(link.href);
      show(url.pathname + url.search);
    }
  });
  document.addEventListener("submit", function (event) {
    var form = event.target;
    if (form.classList && form.classList.contains("delete-collection") &&
        !window.confirm("Projektmappe entfernen? Die Projekte bleiben erhalten.")) {
      event.preventDefault();
    }
  });

  // Dragging a card onto a panel assigns the project to the panel's collection.
  function dropPanel(event) {
    var target = event.target instanceof Element ? event.target : null;
    return target ? target.closest(".panel[data-folder-id]") : null;
  }
  function carriesProject(event) {
    return event.dataTransfer && Array.prototype.indexOf.call(event.dataTransfer.types, "text/x-orvane-project") !== -1;
  }
  document.addEventListener("dragstart", function (event) {
    var card = event.target instanceof Element ? event.target.closest("[data-project-id][draggable=true]") : null;
    if (!card) return;
    event.dataTransfer.setData("text/x-orvane-project", card.getAttribute("data-project-id"));
    event.dataTransfer.setData("text/plain", card.getAttribute("data-project-id"));
    event.dataTransfer.effectAllowed = "move";
    card.classList.add("dragging");
  });
  document.addEventListener("dragend", function (event) {
    if (event.target instanceof Element) event.target.classList.remove("dragging");
    document.querySelectorAll(".panel.drop-target").forEach(function (panel) { panel.classList.remove("drop-target"); });
  });
  document.addEventListener("dragover", function (event) {
    var panel = dropPanel(event);
    if (!panel || !carriesProject(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = "move";
    panel.classList.add("drop-target");
  });
  document.addEventListener("dragleave", function (event) {
    var panel = dropPanel(event);
    if (panel && !panel.contains(event.relatedTarget)) panel.classList.remove("drop-target");
  });
  document.addEventListener("drop", function (event) {
    var panel = dropPanel(event);
    if (!panel) return;
    panel.classList.remove("drop-target");
    var projectId = event.dataTransfer && event.dataTransfer.getData("text/x-orvane-project");
    if (!projectId) return;
    event.preventDefault();
    var assign = document.createElement("form");
    assign.method = "post";
    assign.action = "/collections/assign";
    [["project_id", projectId], ["collection_id", panel.getAttribute("data-folder-id")],
     ["return_to", returnTo() + "#p-" + projectId]].forEach(function (field) {
      var input = document.createElement("input");
      input.type = "hidden";
      input.name = field[0];
      input.value = field[1];
      assign.appendChild(input);
    });
    document.body.appendChild(assign);
    assign.submit();
  });

  // The filter applies as it changes: the page of the new address is fetched and its
  // counters, warnings, list and pager take the place of the old ones, while the
  // search field keeps the focus and what is typed. The address follows, so that
  // reload and back show the same list. Only the newest answer is shown.
  var pending = null;
  var shown = 0;
  function show(address) {
    if (pending) pending.abort();
    var controller = new AbortController();
    pending = controller;
    var request = ++shown;
    fetch(address, { signal: controller.signal, credentials: "same-origin", headers: { Accept: "text/html" } })
      .then(function (answer) {
        if (!answer.ok) throw new Error("status " + answer.status);
        return answer.text();
      })
      .then(function (html) {
        if (request !== shown) return;
        pending = null;
        replaceList(html, address);
      })
      .catch(function (error) {
        // A failed fetch is left to the browser, which shows the answer as a page.
        if (error.name !== "AbortError" && request === shown) window.location.assign(address);
      });
  }

  function replaceList(html, address) {
    var page = new DOMParser().parseFromString(html, "text/html");
    var fresh = page.querySelector("main[data-return-to]");
    var freshFilters = page.getElementById("project-filters");
    if (!fresh || !freshFilters) { window.location.assign(address); return; }
    var focused = document.activeElement;
    var focusedSort = focused && focused.matches && focused.matches("a.sort-link") ? focused.getAttribute("data-sort") : null;
    var focusedCounter = focused && focused.matches && focused.matches("a.counter-link") ? focused.querySelector("strong").id : null;
    document.querySelectorAll("main [data-live-region]").forEach(function (region) {
      var name = region.getAttribute("data-live-region");
      var next = fresh.querySelector('[data-live-region="' + name + '"]');
      if (next) region.replaceWith(document.importNode(next, true));
    });
    main.className = fresh.className;
    main.setAttribute("data-return-to", fresh.getAttribute("data-return-to"));
    // Forms outside the list return to the new view too.
    main.querySelectorAll('input[name="return_to"]').forEach(function (input) {
      if (!input.closest("[data-live-region]")) input.value = fresh.getAttribute("data-return-to");
    });
    // The message of the last action belongs to the view it was shown for.
    main.querySelectorAll(":scope > .flash").forEach(function (flash) { flash.remove(); });
    // A header or counter may have changed a filter: the controls show what is shown,
    // except the search field, which may hold keys typed since.
    Array.prototype.forEach.call(filters.elements, function (control) {
      if (!control.name || control === search) return;
      var other = freshFilters.elements.namedItem(control.name);
      if (!other) return;
      if (control.type === "checkbox") control.checked = other.checked;
      else control.value = other.value;
    });
    applyCollapsed();
    window.history.replaceState(window.history.state, "", address);
    saveFilters();
    if (status) {
      var count = document.getElementById("count-projects");
      status.textContent = (count ? count.textContent : "0") + " Projekte gefunden";
    }
    if (focusedSort !== null) {
      var sort = document.querySelector('a.sort-link[data-sort="' + focusedSort + '"]');
      if (sort) sort.focus();
    } else if (focusedCounter) {
      var counter = document.getElementById(focusedCounter);
      if (counter) counter.closest("a").focus();
    }
  }

  // Parts redrawn because the catalogue changed come without the folders' state.
  document.addEventListener("orvane:live-updated", applyCollapsed);

  function showFilters() { show("/?" + filterQuery()); }
  var typing = null;
  if (search) {
    search.addEventListener("input", function () {
      window.clearTimeout(typing);
      typing = window.setTimeout(showFilters, SEARCH_DELAY_MS);
    });
  }
  filters.addEventListener("change", function (event) {
    if (event.target === search) return;
    window.clearTimeout(typing);
    showFilters();
  });
  // "Filtern" (and Enter in the search field) applies at once, without leaving the page.
  filters.addEventListener("submit", function (event) {
    event.preventDefault();
    window.clearTimeout(typing);
    showFilters();
  });

  // "/" anywhere but in a text field goes to the search.
  document.addEventListener("keydown", function (event) {
    if (event.key !== "/" || event.ctrlKey || event.metaKey || event.altKey || !search) return;
    var target = event.target instanceof Element ? event.target : null;
    if (target && target.closest("input, textarea, select, [contenteditable]")) return;
    event.preventDefault();
    search.focus();
    search.select();
  });

  // Back from an action at a card or panel further down the page: the page opens there,
  // and its message is shown at the window's foot for a moment as well.
  var flash = main.querySelector(":scope > .flash");
  if (flash && window.location.hash.length > 1 && document.getElementById(window.location.hash.slice(1))) {
    // A copy for the eye only: the message itself stays where it is announced.
    var toast = document.createElement("div");
    toast.className = flash.className.replace(/(^|\s)flash(?=\s|$)/, " ").trim() + " flash-toast";
    toast.textContent = flash.textContent;
    toast.setAttribute("aria-hidden", "true");
    document.body.appendChild(toast);
    window.setTimeout(function () { toast.remove(); }, 6000);
  }
})();
